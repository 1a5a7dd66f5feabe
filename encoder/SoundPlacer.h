// Where each piece of sound goes on the recording's timeline.
//
// Sound is counted in samples, but the sound card's clock is not the clock
// of the timestamps: one running 100 to 500 ppm off drifts 0.4 to 1.8 s an
// hour, and a lost buffer would shift all later sound. The placer compares
// where each piece of sound belongs (its timestamp) with where it would land
// (the samples the resampler has put out so far); it follows the drift with
// a smoothed estimate and corrects it by stretching or squeezing the sound
// imperceptibly (the resampler's compensation), and fills a real gap with
// silence at its place (or cuts sound that would overlap what came before).
// One placer per sound stream; not thread-safe.
#pragma once

#include <cstdint>

struct SwrContext;

namespace kav {

class TSoundPlacer {
public:
    // A departure from the smoothed estimate larger than this, and than four
    // times the usual departure (the jitter of the input's timestamps), is
    // a gap (or an overlap), not drift: it is filled (or cut) at once. The
    // jitter is taken to be large until the input has shown its own.
    static constexpr int64_t kJumpUs = 20000;
    static constexpr int64_t kFirstJitterUs = 25000;
    static constexpr int64_t kJitterSmoothingUs = 2000000;
    // The most by which the sound is stretched or squeezed: 0.2 %, several
    // times the drift of common sound cards and too little to hear.
    static constexpr double kMaxStretch = 0.002;
    // Time constants of the estimate and of its correction.
    static constexpr int64_t kSmoothingUs = 1000000;
    static constexpr int64_t kCorrectionUs = 4000000;

    // For a resampler from inRate to outRate samples a second. The
    // resampler must resample (SWR_FLAG_RESAMPLE) for the stretching. With
    // `follow` off only the first piece is placed by its timestamp and the
    // rest follows it sample by sample: for inputs whose timestamps are not
    // exact enough to follow. firstJitterUs: the jitter taken until the
    // input has shown its own; an input known to stamp to the millisecond
    // gives less, so that a lost buffer early on is filled at once.
    TSoundPlacer(int inRate, int outRate, bool follow = true, double firstJitterUs = kFirstJitterUs)
        : inRate_(inRate), outRate_(outRate), follow_(follow), jitterUs_(firstJitterUs)
    {}

    // Before count input samples go into swr: their first belongs at
    // targetUs on the output timeline (whose zero is output sample 0), and
    // `written` output samples have come out of swr so far. The first call
    // puts the sound at its place (silence before it, or its part before
    // zero cut); later calls fill or cut jumps and set the stretching.
    // 0 or a negative error code of the resampler.
    int Place(SwrContext *swr, int64_t written, int64_t targetUs, int count);
    // After Place: how many of the piece's first samples are left out (they
    // overlap what came before); the rest goes into swr.
    int Skip() const { return skip_; }

    // The smoothed distance, in microseconds, by which the sound would land
    // before (negative) or after its place without correction.
    double EstimateUs() const { return estimateUs_; }

    // The input was paused: what it recorded up to the pause and after it
    // need not meet sample by sample. The next piece is put at its place at
    // once, silence filled or overlap cut, as after a gap.
    void Resumed() { resumed_ = true; }

private:
    int inRate_, outRate_;
    bool follow_;
    bool placed_ = false;
    bool resumed_ = false;
    int skip_ = 0;
    int64_t owedIn_ = 0;  // input samples still to leave out
    double estimateUs_ = 0;
    double jitterUs_;
};

}  // namespace kav
