#include "capture/SoundLevel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

extern "C" {
#include <libavutil/time.h>
}

namespace sound_level {

namespace {

constexpr int64_t kStaleUs = 1000000;

// Written by the sound thread, read by the window's; each value is whole, a
// level and its moment may come from neighbouring buffers.
std::atomic<double> g_level{-1};
std::atomic<int64_t> g_at{0};

}  // namespace

double Peak(const uint8_t *data, int64_t bytes, int bitsPerSample)
{
    int peak = 0;
    if (bitsPerSample == 8) {
        for (int64_t i = 0; i < bytes; ++i)
            peak = std::max(peak, std::abs(int(data[i]) - 128));
        return std::min(1.0, peak / 128.0);
    }
    for (int64_t i = 0; i + 1 < bytes; i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint16_t(data[i]) | uint16_t(data[i + 1]) << 8))));
    return std::min(1.0, peak / 32768.0);
}

void Publish(double peak)
{
    g_at.store(av_gettime_relative(), std::memory_order_relaxed);
    g_level.store(peak, std::memory_order_relaxed);
}

void Opened()
{
    Publish(0);
}

void Closed()
{
    g_level.store(-1, std::memory_order_relaxed);
}

double Latest()
{
    const double level = g_level.load(std::memory_order_relaxed);
    if (level < 0)
        return -1;
    return av_gettime_relative() - g_at.load(std::memory_order_relaxed) > kStaleUs ? 0 : level;
}

}  // namespace sound_level
