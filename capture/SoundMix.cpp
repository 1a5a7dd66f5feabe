#include "capture/SoundMix.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

struct TSoundMix::Input {
    bool present = true;
    // Set up by the first piece since the input became present.
    kav::SwrPtr swr;
    std::unique_ptr<kav::TSoundPlacer> placer;
    int64_t origin = 0;   // timeline frame of the resampler's first output
    int64_t written = 0;  // frames out of the resampler
    int64_t lastUs = 0;   // the caller's clock at its last piece, or when it became present
    // Its sound from the mix's position on, interleaved, full scale 1.
    std::vector<float> pending;
    std::vector<float> converted;

    int64_t End(int64_t mixed, int channels) const { return mixed + int64_t(pending.size()) / channels; }
};

TSoundMix::TSoundMix(int inputs, int rate, int channels) : rate_(rate), channels_(channels)
{
    for (int i = 0; i < inputs; ++i)
        inputs_.push_back(std::make_unique<Input>());
}

TSoundMix::~TSoundMix() = default;

double TSoundMix::Limit(double x)
{
    const double a = std::fabs(x);
    if (a <= kKnee)
        return x;
    const double bent = kKnee + (1 - kKnee) * std::tanh((a - kKnee) / (1 - kKnee));
    return x < 0 ? -bent : bent;
}

int TSoundMix::Restart(Input &in, int64_t targetUs)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels_);
    SwrContext *raw = nullptr;
    int ret =
        swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, rate_, &layout, AV_SAMPLE_FMT_S16, rate_, 0, nullptr);
    kav::SwrPtr swr(raw);
    // Resampling at one rate: the sound is stretched to follow its clock.
    if (ret >= 0)
        ret = av_opt_set_int(swr.get(), "flags", SWR_FLAG_RESAMPLE, 0);
    if (ret >= 0)
        ret = swr_init(swr.get());
    av_channel_layout_uninit(&layout);
    if (ret < 0)
        return ret;
    in.swr = std::move(swr);
    // The sound server's stamps are good to a millisecond or two.
    in.placer = std::make_unique<kav::TSoundPlacer>(rate_, rate_, true, kInputJitterUs);
    in.origin = av_rescale_rnd(targetUs, rate_, 1000000, AV_ROUND_DOWN);
    in.written = 0;
    // What it brought before, up to its new place, stays.
    in.pending.resize(size_t(std::max<int64_t>(0, in.origin - mixed_) * channels_), 0.0f);
    return 0;
}

int TSoundMix::Add(int input, const int16_t *data, int frames, int64_t targetUs, int64_t nowUs)
{
    Input &in = *inputs_[size_t(input)];
    if (!in.present || frames <= 0)
        return 0;
    if (!started_) {
        // A silent input is waited for from the mix's first sound on.
        started_ = true;
        for (auto &other : inputs_)
            other->lastUs = nowUs;
    }
    in.lastUs = nowUs;
    if (!in.swr) {
        const int ret = Restart(in, targetUs);
        if (ret < 0)
            return ret;
    }
    const int64_t originUs = av_rescale(in.origin, 1000000, rate_);
    int ret = in.placer->Place(in.swr.get(), in.written, targetUs - originUs, frames);
    if (ret < 0)
        return ret;
    const int skip = std::min(frames, in.placer->Skip());
    const int count = frames - skip;
    const int room = swr_get_out_samples(in.swr.get(), count);
    if (room <= 0)
        return 0;
    in.converted.resize(size_t(room) * size_t(channels_));
    const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(data + size_t(skip) * size_t(channels_))};
    uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(in.converted.data())};
    const int got = swr_convert(in.swr.get(), dst, room, count > 0 ? src : nullptr, count);
    if (got < 0)
        return got;
    // Where the new sound lands on the timeline; what lands before the mix's
    // position came too late and is left out.
    const int64_t at = in.origin + in.written;
    in.written += got;
    const int64_t late = std::clamp<int64_t>(mixed_ - at, 0, got);
    in.pending.resize(size_t(std::max<int64_t>(0, at - mixed_) * channels_), 0.0f);
    in.pending.insert(in.pending.end(), in.converted.begin() + late * channels_,
                      in.converted.begin() + int64_t(got) * channels_);
    return 0;
}

void TSoundMix::SetPresent(int input, bool present, int64_t nowUs)
{
    Input &in = *inputs_[size_t(input)];
    if (in.present == present)
        return;
    in.present = present;
    in.lastUs = nowUs;
    if (!present) {
        in.swr.reset();
        in.placer.reset();
    }
}

int64_t TSoundMix::Take(int64_t nowUs, std::vector<int16_t> &out, int64_t *firstFrame)
{
    *firstFrame = mixed_;
    // As far as every input present and not stalled has come; with none of
    // those, as far as the furthest present one.
    int64_t waited = INT64_MAX, furthest = -1;
    for (const auto &in : inputs_) {
        if (!in->present)
            continue;
        const int64_t end = in->End(mixed_, channels_);
        furthest = std::max(furthest, end);
        if (nowUs - in->lastUs <= kStallUs)
            waited = std::min(waited, end);
    }
    const int64_t ready = waited != INT64_MAX ? waited : furthest;
    const int64_t frames = ready - mixed_;
    if (frames <= 0)
        return 0;
    const size_t first = out.size();
    const size_t samples = size_t(frames) * size_t(channels_);
    out.resize(first + samples);
    std::vector<float> sum(samples, 0.0f);
    for (auto &in : inputs_) {
        const size_t have = std::min(samples, in->pending.size());
        for (size_t i = 0; i < have; ++i)
            sum[i] += in->pending[i];
        in->pending.erase(in->pending.begin(), in->pending.begin() + int64_t(have));
    }
    for (size_t i = 0; i < samples; ++i)
        out[first + i] = int16_t(std::clamp<long>(std::lround(Limit(sum[i]) * 32768), -32768, 32767));
    mixed_ = ready;
    return frames;
}

void TSoundMix::SkipTo(int64_t frame)
{
    if (frame <= mixed_)
        return;
    const size_t drop = size_t(frame - mixed_) * size_t(channels_);
    for (auto &in : inputs_)
        in->pending.erase(in->pending.begin(), in->pending.begin() + int64_t(std::min(drop, in->pending.size())));
    mixed_ = frame;
}
