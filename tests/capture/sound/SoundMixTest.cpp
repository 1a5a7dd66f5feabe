// Two sound inputs on clocks of their own, mixed, in simulated time: an
// hour of them with the clocks 500 ppm fast and 500 ppm slow keeps a click
// made in both at one instant as one click at that instant; sound loud in
// both neither wraps around nor clips hard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "capture/SoundMix.h"

namespace {

constexpr int kRate = 16000;
constexpr int kChannels = 2;
constexpr int kBlock = 368;  // frames a buffer: 23 ms, as the device's at 44.1 kHz
constexpr double kClickSeconds = 0.005;

// A sound input whose clock runs `ppm` off the system clock: device frame i
// is recorded at system time i / (kRate * (1 + ppm / 1e6)), and each buffer
// is stamped with that time of its first frame, give or take a millisecond,
// as the sound server's reports give it. Silent but for clicks on its own
// channel at the system moments `clicks`.
struct TDriftingInput {
    double ppm;
    int channel;
    const std::vector<double> *clicks;
    int64_t next = 0;
    uint32_t noise;

    double Clock() const { return kRate * (1 + ppm / 1e6); }
    double TimeOf(int64_t i) const { return double(i) / Clock(); }
    // When the next buffer is full, in microseconds.
    int64_t ArrivesUs() const { return int64_t(TimeOf(next + kBlock) * 1e6); }
    void Read(std::vector<int16_t> &data, int64_t &stampUs)
    {
        data.assign(size_t(kBlock) * kChannels, 0);
        for (double at : *clicks) {
            const auto from = int64_t(std::ceil(at * Clock())), to = from + int64_t(kClickSeconds * Clock());
            for (int64_t i = std::max(from, next); i < std::min(to, next + kBlock); ++i)
                data[size_t(i - next) * kChannels + size_t(channel)] = (i - from) / 4 % 2 ? -20000 : 20000;
        }
        noise = noise * 1103515245 + 12345;
        const double jitterUs = double(noise >> 16 & 0x7fff) / 0x7fff * 2000 - 1000;
        stampUs = int64_t(std::llround(TimeOf(next) * 1e6 + jitterUs));
        next += kBlock;
    }
};

// Where each click starts in one channel of the mix, as a player places
// it: the first frame's position plus the sample index.
struct TOnsets {
    const std::vector<double> *clicks;
    std::vector<double> found;
    void Scan(int64_t frame, int16_t sample)
    {
        if (found.size() < clicks->size() && double(frame) / kRate > (*clicks)[found.size()] - 0.1 &&
            std::abs(int(sample)) > 10000)
            found.push_back(double(frame) / kRate);
    }
};

TEST(SoundMix, AnHourOnTwoDriftingClocksKeepsAClickInBothAtOneInstant)
{
    constexpr double kHour = 3600;
    const std::vector<double> clicks = {2.0, 600.0, 1800.0, 3000.0, kHour - 2.0};
    TSoundMix mix(2, kRate, kChannels);
    TDriftingInput inputs[2] = {{500, 0, &clicks, 0, 12345}, {-500, 1, &clicks, 0, 777}};
    TOnsets onsets[2] = {{&clicks, {}}, {&clicks, {}}};
    std::vector<int16_t> data, out;
    for (;;) {
        // The buffers come in the order they fill.
        const int i = inputs[0].ArrivesUs() <= inputs[1].ArrivesUs() ? 0 : 1;
        const int64_t nowUs = inputs[i].ArrivesUs();
        if (nowUs > int64_t(kHour * 1e6))
            break;
        int64_t stampUs = 0;
        inputs[i].Read(data, stampUs);
        ASSERT_GE(mix.Add(i, data.data(), kBlock, stampUs, nowUs), 0);
        out.clear();
        int64_t first = 0;
        const int64_t frames = mix.Take(nowUs, out, &first);
        for (int64_t f = 0; f < frames; ++f)
            for (int c = 0; c < kChannels; ++c)
                onsets[c].Scan(first + f, out[size_t(f) * kChannels + size_t(c)]);
    }
    ASSERT_EQ(onsets[0].found.size(), clicks.size());
    ASSERT_EQ(onsets[1].found.size(), clicks.size());
    for (size_t k = 0; k < clicks.size(); ++k) {
        SCOPED_TRACE("the click at " + std::to_string(clicks[k]) + " s");
        const double fast = onsets[0].found[k], slow = onsets[1].found[k];
        std::printf("click at %.0f s: fast clock's copy %+.2f ms, slow clock's %+.2f ms from its moment\n", clicks[k],
                    (fast - clicks[k]) * 1000, (slow - clicks[k]) * 1000);
        EXPECT_NEAR(fast, slow, 0.005) << "its two copies";
        EXPECT_NEAR(fast, clicks[k], 0.02) << "with the picture";
        EXPECT_NEAR(slow, clicks[k], 0.02) << "with the picture";
    }
}

TEST(SoundMix, LoudSoundInBothBendsBelowFullScale)
{
    // Both inputs at one steady level: the mix, full scale 1. Bent, it stays
    // off the rails (32767, -32768), and louder stays louder.
    constexpr double kRail = 32766.5 / 32768;
    const struct {
        const char *what;
        int16_t level;
        double low, high;
    } cases[] = {
        {"quiet: the plain sum", 8000, 2 * 8000 / 32768.0 - 0.001, 2 * 8000 / 32768.0 + 0.001},
        {"loud: bent, no wrap", 24000, TSoundMix::kKnee, 0.999},
        {"louder: bent, no wrap", 30000, 0.999, 0.9999},
        {"full scale: bent, no wrap, off the rail", 32767, 0.9999, kRail},
        {"full scale below zero: bent, no wrap, off the rail", -32768, -kRail, -0.9999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TSoundMix mix(2, kRate, kChannels);
        const std::vector<int16_t> steady(size_t(kRate) * kChannels, c.level);
        ASSERT_GE(mix.Add(0, steady.data(), kRate, 0, 1000000), 0);
        ASSERT_GE(mix.Add(1, steady.data(), kRate, 0, 1000000), 0);
        std::vector<int16_t> out;
        int64_t first = 0;
        const int64_t frames = mix.Take(1000000, out, &first);
        ASSERT_GT(frames, kRate / 2);
        // Past the resampler's first samples, which rise to the level.
        const auto [least, most] = std::minmax_element(out.begin() + 200 * kChannels, out.end());
        EXPECT_GE(*least / 32768.0, c.low);
        EXPECT_LE(*most / 32768.0, c.high);
    }
}

}  // namespace
