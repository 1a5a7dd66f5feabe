// Helpers for the sound tests of the capture device: a sound server and an X
// server of the test's own (so that no other test plays into the recorded
// output or covers the recorded area), a player of a steady tone with clicks
// at known moments, and read-back of recorded files.
#pragma once

#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TestSoundServer.h"
#include "support/TestXServer.h"
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An Xvfb of 640x480x24, made the default display while it exists.
class PrivateDisplay {
public:
    PrivateDisplay();
    bool Ready() const { return server_.Running(); }

private:
    TestXServer server_;
    std::unique_ptr<ScopedEnv> display_;
};

// Plays a steady sine tone (kToneLevel of full scale) into the null sink,
// keeping queueMs of it queued at the server; Click() puts a loud burst into
// the sound (into one channel when clickChannel is 0 or 1, else both) and
// tells when it will be heard (with a short queue only).
class TonePlayer {
public:
    static constexpr double kToneHz = 1500;
    static constexpr double kToneLevel = 0.2;
    // A click is a 1 kHz square burst of 10 ms laid over the tone.
    static constexpr int kClickFrames = 441;
    static constexpr double kClickLevel = 0.7;
    // The burst's sample i (0 <= i < kClickFrames), full scale 1.
    static double ClickSample(int i) { return (i / 22) % 2 ? -kClickLevel : kClickLevel; }
    explicit TonePlayer(const char *sink = "kestrova_null", int queueMs = 40, double toneHz = kToneHz,
                        int clickChannel = -1);
    ~TonePlayer();
    bool Playing() const { return ok_; }
    // The av_gettime_relative() moment at which the burst's first sample is
    // played, or 0 when the player failed.
    int64_t Click();

private:
    void Run();
    std::string sink_;
    int queueMs_;
    double toneHz_;
    int clickChannel_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ok_{false};
    std::atomic<bool> started_{false};
    std::mutex lock_;
    int clickRequests_ = 0;        // guarded by lock_
    std::vector<int64_t> clicks_;  // guarded by lock_
};

// The position of the null sink's monitor in the sound list the program
// builds, or -1.
int MonitorListIndex();

struct StreamInfo {
    std::string codec;
    int sampleRate = 0, channels = 0;
};
// The file's streams of a type ("audio" or "video").
std::vector<StreamInfo> ProbeStreams(const std::string &file, const char *type);
// Seconds from the first picture to the first sound louder than -40 dB, as
// a player decodes the file (the sound placed on the file's timeline);
// the whole length of the file when it has no such sound.
double LeadingSilence(const std::string &file);
// Seconds of video in the file (decoded frames times the frame period).
double VideoSeconds(const std::string &file);
// Frequency with the most energy in samples [from, to), searched from 100 Hz
// to 5000 Hz in steps of 10 Hz.
// The amplitude, as a part of full scale, of the sine of hz in samples
// [from, to).
double ToneLevel(const std::vector<int16_t> &samples, size_t from, size_t to, double hz);
// The tone of hz in samples [from, to) in dB of the tone player's level:
// the median of its level in each tenth of a second, so that a moment a
// busy player left out (or a pause's seam) does not count; -1000 when the
// range is shorter than a tenth.
double ToneDb(const std::vector<int16_t> &samples, size_t from, size_t to, double hz);
double PeakFrequency(const std::vector<int16_t> &samples, size_t from, size_t to);
// Seconds of the first sample after `after` seconds louder than `level`, or -1.
double SoundOnset(const std::vector<int16_t> &samples, double after, int level = 18000);
// Seconds of the first sample of the first TonePlayer click after `after`
// seconds (44.1 kHz), or -1. The click is told by the burst's shape, not by
// its first loud sample: a lossy codec spreads noise up to a frame ahead of
// a sudden sound (pre-echo), loud enough to pass for its start.
double ClickOnset(const std::vector<int16_t> &samples, double after);
// The moment a brightness ramp of rampSeconds began, from the frames that
// show it partly done (after `after` seconds): the median of what each of
// them tells, so that a frame repeated in the place of a lost one does not
// move it. -1 when none does.
double RampOnset(const std::vector<std::pair<double, double>> &frames, double after, double rampSeconds);
