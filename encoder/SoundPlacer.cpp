#include "encoder/SoundPlacer.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace kav {

namespace {
// Silence put in at once at most: a timestamp further off is not believed.
constexpr int64_t kMaxFillUs = 10000000;
}  // namespace

int TSoundPlacer::Place(SwrContext *swr, int64_t written, int64_t targetUs, int count)
{
    // Input left out at the start of this piece: what an earlier overlap
    // still owes.
    skip_ = 0;
    auto leaveOut = [&] {
        skip_ = int(std::min<int64_t>(count, owedIn_));
        owedIn_ -= skip_;
    };
    if (placed_ && !follow_ && !resumed_) {
        leaveOut();
        return 0;
    }
    // Where the next input sample would come out, in output samples, and
    // where the piece's first sample that is kept belongs.
    const int64_t landing = written + swr_get_delay(swr, outRate_);
    const double keptUs = double(targetUs) + double(owedIn_) * 1e6 / inRate_;
    const double errorUs = keptUs - double(landing) * 1e6 / outRate_;
    double jumpUs = errorUs - estimateUs_;
    const double durationUs = double(count) * 1e6 / inRate_;
    if (!placed_) {
        placed_ = true;
        estimateUs_ = 0;
        jumpUs = errorUs;
    } else if (!resumed_ && std::fabs(jumpUs) <= std::max<double>(kJumpUs, 4 * jitterUs_)) {
        // Drift: follow it smoothly and stretch the sound towards its place.
        jitterUs_ += std::min(1.0, durationUs / kJitterSmoothingUs) * (std::fabs(jumpUs) - jitterUs_);
        estimateUs_ += std::min(1.0, durationUs / kSmoothingUs) * jumpUs;
        // The estimate, in output samples, taken out over the correction
        // time, at the most by the largest stretch.
        const int distance = int(int64_t(outRate_) * kCorrectionUs / 1000000);
        const double most = kMaxStretch * distance;
        const int delta = int(std::lround(std::clamp(estimateUs_ * outRate_ / 1e6, -most, most)));
        leaveOut();
        return swr_set_compensation(swr, delta, distance);
    }
    // A gap or an overlap: filled or cut at once.
    resumed_ = false;
    if (jumpUs > 0) {
        leaveOut();
        const int64_t fill = av_rescale(int64_t(std::min<double>(jumpUs, kMaxFillUs)), inRate_, 1000000);
        return fill > 0 ? swr_inject_silence(swr, int(fill)) : 0;
    }
    // The overlap is left out of the input at once (a drop in the resampler
    // would take effect only as later sound comes out).
    owedIn_ += av_rescale(int64_t(-jumpUs), inRate_, 1000000);
    leaveOut();
    return 0;
}

}  // namespace kav
