// Sound from a device whose clock runs off the system's, in simulated time:
// an hour of it stays in place, without audible steps, and a lost stretch
// leaves silence at its place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "encoder/AvPtr.h"
#include "encoder/SoundPlacer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kRate = 16000;
constexpr int kBlock = 512;               // samples a delivery: 32 ms
constexpr int64_t kRampSamples = 4 * kRate;  // the marker channel repeats every 4 s of device samples

// A sound input whose clock runs `ppm` off the system clock: device sample
// i is recorded at system time i / (kRate * (1 + ppm / 1e6)); each block is
// stamped with that time of its first sample, give or take a millisecond.
// Channel 0 is a 1 kHz tone, channel 1 a ramp that tells which device
// sample it is. The blocks of the lost stretch never arrive.
struct FakeSoundInput {
    double ppm;
    double lostFrom, lostSeconds;  // system seconds
    int64_t next = 0;
    uint32_t noise = 12345;

    double Clock() const { return kRate * (1 + ppm / 1e6); }
    double TimeOf(int64_t i) const { return double(i) / Clock(); }
    // The next block that arrives: its samples and stamp in microseconds.
    void Read(std::vector<float> &tone, std::vector<float> &ramp, int64_t &stampUs)
    {
        while (TimeOf(next) >= lostFrom && TimeOf(next) < lostFrom + lostSeconds)
            next += kBlock;
        tone.resize(kBlock);
        ramp.resize(kBlock);
        for (int k = 0; k < kBlock; ++k) {
            const int64_t i = next + k;
            tone[k] = float(0.5 * std::sin(2 * M_PI * 1000 * double(i) / kRate));
            ramp[k] = float(double(i % kRampSamples) / kRampSamples * 2 - 1);
        }
        noise = noise * 1103515245 + 12345;
        const double jitterUs = double(noise >> 16 & 0x7fff) / 0x7fff * 2000 - 1000;
        stampUs = int64_t(std::llround(TimeOf(next) * 1e6 + jitterUs));
        next += kBlock;
    }
};

TEST(SoundPlacer, AnHourOfDriftingSoundWithALostStretchStaysInPlace)
{
    const struct {
        const char *what;
        double ppm;
    } cases[] = {{"device clock 500 ppm fast", 500}, {"device clock 500 ppm slow", -500}};
    constexpr double kHour = 3600, kLostAt = 1800, kLost = 0.2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SwrContext *raw = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        ASSERT_GE(swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, kRate, &stereo, AV_SAMPLE_FMT_FLTP, kRate, 0,
                                      nullptr),
                  0);
        kav::SwrPtr swr(raw);
        av_opt_set_int(swr.get(), "flags", SWR_FLAG_RESAMPLE, 0);
        ASSERT_GE(swr_init(swr.get()), 0);
        kav::TSoundPlacer placer(kRate, kRate);
        FakeSoundInput input{c.ppm, kLostAt, kLost};

        std::vector<float> tone, ramp, outTone(4 * kBlock), outRamp(4 * kBlock);
        int64_t written = 0;
        float last = 0;
        double worstUs = 0, worstStep = 0;
        int64_t checked = 0;
        while (written < int64_t(kHour * kRate)) {
            int64_t stampUs = 0;
            input.Read(tone, ramp, stampUs);
            ASSERT_GE(placer.Place(swr.get(), written, stampUs, kBlock), 0);
            const uint8_t *in[2] = {reinterpret_cast<const uint8_t *>(tone.data()),
                                    reinterpret_cast<const uint8_t *>(ramp.data())};
            uint8_t *out[2] = {reinterpret_cast<uint8_t *>(outTone.data()), reinterpret_cast<uint8_t *>(outRamp.data())};
            const int got = swr_convert(swr.get(), out, int(outTone.size()), in, kBlock);
            ASSERT_GE(got, 0);
            for (int k = 0; k < got; ++k) {
                const int64_t n = written + k;
                const double t = double(n) / kRate;
                // At the start and around the lost stretch: silence, and the
                // tone starts or comes back with another phase.
                const bool nearLoss = t < 0.05 || (t > kLostAt - 0.05 && t < kLostAt + kLost + 0.05);
                if (!nearLoss)
                    worstStep = std::max(worstStep, double(std::fabs(outTone[k] - last)));
                last = outTone[k];
                // Which device sample this is, from the ramp (away from its
                // wrap, where the resampler rings), and when that sample was
                // recorded.
                const double expected = t * input.Clock();
                const double expectedAt = std::fmod(expected, double(kRampSamples));
                if (nearLoss || n % 97 != 0 || expectedAt < 1000 || expectedAt > kRampSamples - 1000)
                    continue;
                const double rampAt = (double(outRamp[k]) + 1) / 2 * kRampSamples;
                const double i = rampAt + kRampSamples * std::round((expected - rampAt) / kRampSamples);
                worstUs = std::max(worstUs, std::fabs(t - input.TimeOf(int64_t(std::llround(i)))) * 1e6);
                ++checked;
            }
            written += got;
        }
        EXPECT_GT(checked, int64_t(kHour * kRate / 97 * 0.9));
        EXPECT_LE(worstUs, 20000) << "sound off its place by up to " << worstUs / 1000 << " ms";
        // A 1 kHz tone of amplitude 0.5 moves at most 0.2 from one sample to
        // the next at this rate.
        EXPECT_LT(worstStep, 0.25) << "a step in the sound";
    }
}

TEST(SoundPlacer, TheLostStretchIsSilenceAtItsPlace)
{
    SwrContext *raw = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    ASSERT_GE(swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLTP, kRate, &mono, AV_SAMPLE_FMT_FLTP, kRate, 0, nullptr),
              0);
    kav::SwrPtr swr(raw);
    av_opt_set_int(swr.get(), "flags", SWR_FLAG_RESAMPLE, 0);
    ASSERT_GE(swr_init(swr.get()), 0);
    kav::TSoundPlacer placer(kRate, kRate);
    // Ten seconds of sound, stamped exactly; the first piece belongs 100 ms
    // in, and the pieces from 1.024 s of sound on come 200 ms late.
    std::vector<float> out;
    std::vector<float> block(kBlock, 0.5f), chunk(4 * kBlock);
    const int64_t firstUs = 100000, lateFrom = 32 * kBlock;
    for (int64_t i = 0; i < 10 * kRate; i += kBlock) {
        const int64_t stampUs = firstUs + i * 1000000 / kRate + (i >= lateFrom ? 200000 : 0);
        ASSERT_GE(placer.Place(swr.get(), int64_t(out.size()), stampUs, kBlock), 0);
        const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(block.data())};
        uint8_t *o[1] = {reinterpret_cast<uint8_t *>(chunk.data())};
        const int got = swr_convert(swr.get(), o, int(chunk.size()), in, kBlock);
        ASSERT_GE(got, 0);
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    // Silence where nothing was recorded: before the first piece and in the
    // 200 ms before the late one; sound elsewhere.
    auto level = [&](double from, double to) {
        double most = 0;
        for (int64_t n = int64_t(from * kRate); n < int64_t(to * kRate) && n < int64_t(out.size()); ++n)
            most = std::max(most, double(std::fabs(out[size_t(n)])));
        return most;
    };
    EXPECT_LT(level(0, 0.099), 0.01);
    EXPECT_GT(level(0.101, 0.2), 0.45);
    EXPECT_GT(level(1.0, 1.123), 0.45);
    EXPECT_LT(level(1.125, 1.323), 0.01);
    EXPECT_GT(level(1.325, 1.4), 0.45);
}

}  // namespace
