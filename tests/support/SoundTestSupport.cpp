/*
 * Plays a known tone with clicks into a PulseAudio sink and finds them again in recorded files.
 * The thread of TonePlayer feeds the sink and serves the requests that Click posts under the lock
 * and then waits for. The measuring functions take decoded mono samples at 44100 Hz and turn
 * positions into seconds by that rate, while RampOnset works on picture brightness, so that a test
 * can set sound against picture.
 */
#include "support/Process.h"
#include "support/SoundTestSupport.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "state/SharedState.h"

using namespace std::chrono_literals;

PrivateDisplay::PrivateDisplay() : server_("640x480x24", {"+extension", "XFIXES"})
{
    // Without a running server DISPLAY stays as it was.
    if (server_.Running())
        display_ = std::make_unique<ScopedEnv>("DISPLAY", server_.Display());
}

TonePlayer::TonePlayer(const char *sink, int queueMs, double toneHz, int clickChannel)
    : sink_(sink), queueMs_(queueMs), toneHz_(toneHz), clickChannel_(clickChannel)
{
    thread_ = std::thread([this] { Run(); });
    // Run sets started_ when the connection fails too, so this wait ends either way.
    while (!started_)
        std::this_thread::sleep_for(5ms);
    // A fresh null sink may first run with a long latency, so that its
    // monitor delivers nothing for a while; wait until it delivers.
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    // -1 leaves a value to the server. Only the fragment size is set: 441 stereo frames of 4
    // bytes, 10 ms, so the first sound is handed over early.
    pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                        static_cast<uint32_t>(-1), 441 * 4};
    int err = 0;
    std::string monitor = sink_ + ".monitor";
    pa_simple *rec = pa_simple_new(nullptr, "kestrova sound test", PA_STREAM_RECORD, monitor.c_str(), "warm-up",
                                   &spec, nullptr, &attr, &err);
    if (rec) {
        std::vector<uint8_t> chunk(441 * 4);
        // Blocks until 10 ms of sound have arrived; what they contain does not matter.
        pa_simple_read(rec, chunk.data(), chunk.size(), &err);
        pa_simple_free(rec);
    }
}

TonePlayer::~TonePlayer()
{
    stop_ = true;
    // The thread uses this object's members, so it must have ended before they go.
    thread_.join();
}

void TonePlayer::Run()
{
    constexpr int kRate = 44100, kChunk = 441;  // 10 ms
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // The queue's length in bytes, at 4 bytes a stereo frame: 100 ms make 17640.
    attr.tlength = uint32_t(kRate * 4 * queueMs_ / 1000);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int err = 0;
    pa_simple *s = pa_simple_new(nullptr, "kestrova sound test", PA_STREAM_PLAYBACK, sink_.c_str(), "tone", &spec,
                                 nullptr, &attr, &err);
    // Set before started_, which releases the constructor, so the outcome is known by then.
    ok_ = s != nullptr;
    started_ = true;
    if (!s)
        return;
    std::vector<int16_t> chunk(kChunk * 2);
    long frame = 0;
    while (!stop_) {
        bool click = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (clickRequests_ > 0) {
                // The click's moment is when what is queued before it has
                // played. It is trusted only while this thread keeps the
                // queue full: a latency far below the queue's length means
                // it was kept from writing (a busy machine), and the queue
                // may have run dry without the figure showing it yet; one
                // far above it is a figure the server has not settled yet
                // (after such an underrun). A reading this thread was kept
                // from finishing at once is not trusted either. The click
                // waits for a chunk with a good reading.
                const int64_t asked = av_gettime_relative();
                const pa_usec_t latency = pa_simple_get_latency(s, &err);
                const int64_t answered = av_gettime_relative();
                // With a queue of 100 ms the latency must lie between 50000 and 150000
                // microseconds, and the reading must have taken less than 1 ms.
                if (latency >= pa_usec_t(queueMs_) * 500 && latency < 150000 && answered - asked < 1000) {
                    // The middle of the two clock readings stands for the moment the latency was
                    // taken. Adding the latency gives the time, on the av_gettime_relative clock,
                    // when the next chunk's first sample plays, and the click starts with that
                    // sample.
                    clicks_.push_back((asked + answered) / 2 + int64_t(latency));
                    clickRequests_--;
                    click = true;
                }
            }
        }
        // frame runs on across chunks, so the tone has no jump in phase at their borders, which
        // would sound like a click.
        for (int i = 0; i < kChunk; ++i, ++frame) {
            const double v = kToneLevel * std::sin(2 * M_PI * toneHz_ * double(frame) / kRate);
            const double burst = click && i < kClickFrames ? ClickSample(i) : 0;
            for (int c = 0; c < 2; ++c) {
                const double out = clickChannel_ < 0 || clickChannel_ == c ? v + burst : v;
                chunk[size_t(i) * 2 + size_t(c)] = static_cast<int16_t>(std::lround(out * 32767));
            }
        }
        // The write blocks while the queue is full, and that alone paces the loop.
        if (pa_simple_write(s, chunk.data(), chunk.size() * 2, &err) < 0) {
            ok_ = false;
            break;
        }
    }
    pa_simple_free(s);
}

// The count taken together with the request makes clicks_[before] the first click noted
// afterwards, so only one caller at a time may wait here. Gives 0 when the player fails or no
// click is noted within about 3 seconds.
int64_t TonePlayer::Click()
{
    size_t before;
    {
        std::lock_guard<std::mutex> g(lock_);
        before = clicks_.size();
        clickRequests_++;
    }
    for (int i = 0; i < 3000 && ok_; ++i) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (clicks_.size() > before)
                return clicks_[before];
        }
        std::this_thread::sleep_for(1ms);
    }
    return 0;
}

int MonitorListIndex()
{
    // Rebuilds the shared lists first; the index holds only until they are built again.
    pub::BuildDeviceLists();
    const auto &list = *pub::AudioDeviceList;
    auto it = std::find_if(list.begin(), list.end(), [&](const pub::TDeviceEntry &e) {
        return pub::ListedText(e) == "audio=电脑播放的声音 (Kestrova_Null)";
    });
    return it == list.end() ? -1 : int(it - list.begin());
}

std::vector<StreamInfo> ProbeStreams(const std::string &file, const char *type)
{
    std::vector<StreamInfo> streams;
    for (const TProbeStream &s : Probe(file).streams) {
        if (s.count("codec_type") == 0 || s.at("codec_type") != type)
            continue;
        StreamInfo si;
        si.codec = s.count("codec_name") ? s.at("codec_name") : "";
        si.sampleRate = s.count("sample_rate") ? std::atoi(s.at("sample_rate").c_str()) : 0;
        si.channels = s.count("channels") ? std::atoi(s.at("channels").c_str()) : 0;
        streams.push_back(si);
    }
    return streams;
}

// Measured from the first picture: sound from sample 22050 (0.5 s) and a first picture at 0.1 s
// give 0.4. Sound that starts earlier gives 0, a file that stays quiet its whole video length, and
// one without pictures -1.
double LeadingSilence(const std::string &file)
{
    auto frames = FrameBrightness(file);
    if (frames.empty())
        return -1;
    // -40 dB of full scale.
    const std::vector<int16_t> sound = DecodedSound(file);
    const auto loud = std::find_if(sound.begin(), sound.end(), [](int16_t s) { return std::abs(int(s)) > 328; });
    if (loud == sound.end())
        return VideoSeconds(file);
    return std::max(0.0, double(loud - sound.begin()) / 44100 - frames.front().first);
}

double VideoSeconds(const std::string &file)
{
    auto frames = FrameBrightness(file);
    if (frames.size() < 2)
        return 0;
    // The last picture has a start but no end, so the mean spacing stands in for its length: 16
    // pictures from 0 to 1 s give about 1.067 s.
    double period = (frames.back().first - frames.front().first) / double(frames.size() - 1);
    return frames.back().first + period;
}

// Tries every 10 Hz from 100 to 5000 and keeps the strongest, so the answer is no finer than that
// step; silence or an empty range gives 0.
double PeakFrequency(const std::vector<int16_t> &samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    double best = 0, bestHz = 0;
    for (double hz = 100; hz <= 5000; hz += 10) {
        // Goertzel filter at hz.
        double w = 2 * M_PI * hz / 44100, c = 2 * std::cos(w), s1 = 0, s2 = 0;
        for (size_t i = from; i < to; ++i) {
            double s0 = samples[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > best) {
            best = power;
            bestHz = hz;
        }
    }
    return bestHz;
}

double ToneLevel(const std::vector<int16_t> &samples, size_t from, size_t to, double hz)
{
    to = std::min(to, samples.size());
    if (to <= from)
        return 0;
    double w = 2 * M_PI * hz / 44100, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A over N samples gives a magnitude of about A * N / 2, hence the factor
    // 2 / N; 32768 scales it to full scale 1. Rounding can push the power just below zero, which
    // the square root must not see.
    return 2 * std::sqrt(std::max(0.0, power)) / double(to - from) / 32768;
}

// Takes the median over pieces of 100 ms, so a click or a short dropout in a few of them does not
// move the result. 0 dB is the level the tone was played at, and half of it about -6. Pieces past
// the end of the samples count as silent.
double ToneDb(const std::vector<int16_t> &samples, size_t from, size_t to, double hz)
{
    std::vector<double> levels;
    for (size_t at = from; at + 4410 <= to; at += 4410)
        levels.push_back(ToneLevel(samples, at, at + 4410, hz));
    if (levels.empty())
        return -1000;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    // The floor of 1e-9 keeps the logarithm finite for silence.
    return 20 * std::log10(std::max(levels[levels.size() / 2], 1e-9) / TonePlayer::kToneLevel);
}

double SoundOnset(const std::vector<int16_t> &samples, double after, int level)
{
    // after is in seconds and must not be negative, as it becomes an unsigned position.
    for (size_t i = size_t(after * 44100); i < samples.size(); ++i)
        if (std::abs(int(samples[i])) > level)
            return double(i) / 44100;
    return -1;
}

double ClickOnset(const std::vector<int16_t> &samples, double after)
{
    // The first loud sample is the click or what the codec spread before it
    // (at most a frame of 2048 samples); the burst begins where it matches
    // best from there on.
    const double loud = SoundOnset(samples, after);
    if (loud < 0)
        return -1;
    const int64_t coarse = std::llround(loud * 44100), size = int64_t(samples.size());
    // Starts 88 samples (2 ms) early in case the burst's first samples were below the level, and
    // ends where a whole burst still fits.
    const int64_t from = std::max<int64_t>(0, coarse - 88),
                  to = std::min(coarse + 2048, size - TonePlayer::kClickFrames);
    int64_t best = -1;
    double bestMatch = 0;
    for (int64_t at = from; at <= to; ++at) {
        // The sum of products with the burst's own shape is largest where the two line up.
        double match = 0;
        for (int i = 0; i < TonePlayer::kClickFrames; ++i)
            match += double(samples[size_t(at + i)]) * TonePlayer::ClickSample(i);
        if (best < 0 || match > bestMatch) {
            best = at;
            bestMatch = match;
        }
    }
    return best < 0 ? -1 : double(best) / 44100;
}

// Every picture on the rise is traced back to the ramp's start, and the median of these estimates
// is taken. With lo 50, hi 250 and a ramp of 0.4 s, a picture of brightness 100 at 2.0 s is a
// quarter up and gives 1.9 s.
double RampOnset(const std::vector<std::pair<double, double>> &frames, double after, double rampSeconds)
{
    auto first = std::find_if(frames.begin(), frames.end(), [&](const auto &f) { return f.first >= after; });
    if (first == frames.end())
        return -1;
    // This picture sets the dark level, so after must lie before the ramp.
    const double lo = first->second;
    // The first frame clearly brighter, and the brightest soon after it.
    auto rise = std::find_if(first, frames.end(), [&](const auto &f) { return f.second > lo + 20; });
    if (rise == frames.end())
        return -1;
    double hi = lo;
    for (auto it = rise; it != frames.end() && it->first < rise->first + rampSeconds + 0.2; ++it)
        hi = std::max(hi, it->second);
    std::vector<double> starts;
    // Near the top the brightness no longer tells how far the ramp has come. A jump straight to
    // full brightness leaves no estimate and gives -1.
    for (auto it = rise; it != frames.end() && it->second < lo + 0.95 * (hi - lo); ++it) {
        double part = (it->second - lo) / (hi - lo);
        starts.push_back(it->first - part * rampSeconds);
    }
    if (starts.empty())
        return -1;
    std::sort(starts.begin(), starts.end());
    const size_t n = starts.size();
    return n % 2 ? starts[n / 2] : (starts[n / 2 - 1] + starts[n / 2]) / 2;
}
