// Two or more sound inputs, each on its own clock, mixed into one track.
//
// Each input stamps its pieces of sound with the moment their first sample
// was recorded, on the system clock, as the single input does; its sound
// card counts samples on a clock of its own, which runs a few hundred ppm
// off. Each input therefore goes through a resampler and a TSoundPlacer of
// its own, which put its sound at its place on the mix's timeline (output
// sample n is n / rate seconds after the recording's zero) by stretching it
// inaudibly, so that a sound made at one instant lands at one instant in the
// mix, whichever inputs recorded it.
//
// The mix is the sum of the inputs: a sound alone keeps its level. Where the
// sum goes beyond kKnee of full scale a soft limiter bends it below full
// scale, so loud sound in both inputs neither wraps around nor clips hard.
//
// The mix goes out as far as every input present has brought its sound. An
// input that brings nothing for kStallUs (on the caller's clock) is not
// waited for: its place is silence, and what it brings later for a moment
// already mixed is left out. An input taken away (SetPresent false) is
// silence until it is present again; then its next piece is put at its
// place anew.
//
// Signed 16-bit interleaved sound, one format for every input and the mix.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/AvPtr.h"
#include "encoder/SoundPlacer.h"

class TSoundMix {
public:
    // The level (part of full scale) up to which the sum goes out as it is.
    static constexpr double kKnee = 0.7;
    // How long an input present may bring nothing before it is not waited
    // for.
    static constexpr int64_t kStallUs = 500000;
    // The jitter of the inputs' stamps, for the placers: small enough that a
    // buffer lost (about 23 ms) is a gap filled at once, not drift.
    static constexpr double kInputJitterUs = 2000;

    TSoundMix(int inputs, int rate, int channels);
    ~TSoundMix();
    TSoundMix(const TSoundMix &) = delete;
    TSoundMix &operator=(const TSoundMix &) = delete;

    // A piece of input `input`: `frames` sample frames whose first belongs at
    // targetUs on the mix's timeline, arriving at nowUs (the caller's clock).
    // 0 or a negative AVERROR code of the resampler.
    int Add(int input, const int16_t *data, int frames, int64_t targetUs, int64_t nowUs);
    // Whether the input is there; from absent to present, its next piece is
    // placed anew. nowUs: the caller's clock.
    void SetPresent(int input, bool present, int64_t nowUs);

    // The mixed sound ready at nowUs, appended to out (interleaved); returns
    // the number of frames taken. *firstFrame: the timeline position of the
    // first. When no input is present, nothing is ready (see SkipTo).
    int64_t Take(int64_t nowUs, std::vector<int16_t> &out, int64_t *firstFrame);
    // Puts the mix's position forward to `frame`, the inputs' sound before it
    // left out (the caller has filled that time with silence).
    void SkipTo(int64_t frame);
    // The timeline position up to which the mix has gone out.
    int64_t Position() const { return mixed_; }

    // The soft limiter: a sum of levels (full scale 1) to a level within
    // (-1, 1), unchanged up to kKnee.
    static double Limit(double x);

private:
    struct Input;
    // Sets up the resampler and placer of an input for a piece at targetUs.
    int Restart(Input &in, int64_t targetUs);

    const int rate_, channels_;
    std::vector<std::unique_ptr<Input>> inputs_;
    int64_t mixed_ = 0;     // timeline frames mixed so far
    bool started_ = false;  // a piece came
};
