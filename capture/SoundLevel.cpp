/*
 * Keeps the latest peak of each sound input in atomic globals, with the moment it was published.
 * Opened sets the levels to 0 and then the input count, Publish replaces a level and its moment,
 * and Latest judges them by the count and their age. Closed drops only the count, so old levels
 * stay stored until they are overwritten.
 */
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

// Written by the sound threads, read by the window's; each value is whole, a
// level and its moment may come from neighbouring buffers.
std::atomic<int> g_inputs{0};
std::atomic<double> g_level[kMaxInputs];
std::atomic<int64_t> g_at[kMaxInputs];

bool Valid(int input)
{
    return input >= 0 && input < g_inputs.load(std::memory_order_relaxed);
}

}  // namespace

double Peak(const uint8_t *data, int64_t bytes, int bitsPerSample)
{
    int peak = 0;
    if (bitsPerSample == 8) {
        for (int64_t i = 0; i < bytes; ++i)
            peak = std::max(peak, std::abs(int(data[i]) - 128));
        // Byte 0 is 128 away from silence and gives 1.0; byte 255 is 127 away and gives about
        // 0.992.
        return std::min(1.0, peak / 128.0);
    }
    // A trailing odd byte is ignored. The absolute value is taken as int, so -32768 becomes 32768
    // and gives exactly 1.0.
    for (int64_t i = 0; i + 1 < bytes; i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint16_t(data[i]) | uint16_t(data[i + 1]) << 8))));
    return std::min(1.0, peak / 32768.0);
}

void Publish(int input, double peak)
{
    if (input < 0 || input >= kMaxInputs)
        return;
    g_at[input].store(av_gettime_relative(), std::memory_order_relaxed);
    g_level[input].store(peak, std::memory_order_relaxed);
}

void Opened(int inputs)
{
    const int n = std::clamp(inputs, 0, kMaxInputs);
    for (int i = 0; i < n; ++i)
        Publish(i, 0);
    g_inputs.store(n, std::memory_order_relaxed);
}

void Closed()
{
    g_inputs.store(0, std::memory_order_relaxed);
}

int Inputs()
{
    return g_inputs.load(std::memory_order_relaxed);
}

double Latest(int input)
{
    if (!Valid(input))
        return -1;
    const double level = g_level[input].load(std::memory_order_relaxed);
    return av_gettime_relative() - g_at[input].load(std::memory_order_relaxed) > kStaleUs ? 0 : level;
}

}  // namespace sound_level
