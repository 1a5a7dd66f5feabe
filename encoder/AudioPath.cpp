/*
 * Carries decoded sound to the encoder: each frame is placed on the output's timeline, resampled
 * into the encoder's format, gathered in a fifo and cut into frames of the encoder's size.
 * OpenEncoder comes first; the resampler, placer and fifo are made at the first decoded frame,
 * from that frame's format. Two counters keep the time: written_ counts samples out of the
 * resampler and tells the placer where the next sound would land, next_ stamps the frames sent to
 * the encoder. Finish empties the stages in the same order.
 */
#include "encoder/AudioPath.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace kav {

// The decoder must be open already: its rate, channel count and sample format stand in for what
// the spec leaves at 0 or the codec does not list.
TStatus TAudioPath::OpenEncoder(const AVCodec *codec, const TOutputSpec &spec, TMuxedOutput &output,
                               bool followClock)
{
    followClock_ = followClock;
    AVCodecContext *dec = dec_.get();
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_)
        return AVERROR(ENOMEM);
    AVCodecContext *enc = enc_.get();
    enc->sample_rate = spec.sampleRate > 0 ? spec.sampleRate : dec->sample_rate;
    if (codec->supported_samplerates) {
        int best = 0;
        for (const int *r = codec->supported_samplerates; *r; ++r)
            if (*r == enc->sample_rate || !best || std::abs(*r - enc->sample_rate) < std::abs(best - enc->sample_rate))
                best = *r;
        // best equals the wanted rate only when the list holds it, so an unlisted rate is an error
        // and not quietly replaced: 44100 wanted with only 48000 listed leaves best at 48000 and
        // fails.
        if (best != enc->sample_rate)
            return {AVERROR(EINVAL), "Sample rate " + std::to_string(enc->sample_rate) +
                                         " is not supported by encoder '" + codec->name + "'"};
    }
    int channels = spec.channels > 0 ? spec.channels : dec->ch_layout.nb_channels;
    if (channels <= 0)
        channels = 2;
    av_channel_layout_default(&enc->ch_layout, channels);
    // The codec's first format is the fallback; the decoder's own format wins if listed, which
    // spares a sample format conversion.
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : dec->sample_fmt;
    if (codec->sample_fmts)
        for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == dec->sample_fmt)
                enc->sample_fmt = *f;
    // One tick is one sample, so DrainFifo can use its sample count directly as the timestamp.
    enc->time_base = AVRational{1, enc->sample_rate};
    if (output.WantsGlobalHeader())
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    TStatus st = ApplyEncoderOptions(enc, 'a', spec);
    if (st.Ok())
        st = TStreamPath::OpenEncoder(codec, output, "#0:1");
    alignPriming_ = output.KeepsNoSoundOffset();
    return st;
}

TStatus TAudioPath::InitResampler(AVFrame *first)
{
    AVCodecContext *enc = enc_.get();
    SwrContext *swr = nullptr;
    // The input side is taken from the first frame and set once, so later frames must share its
    // format, rate and layout.
    int ret = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &first->ch_layout,
                                  static_cast<AVSampleFormat>(first->format), first->sample_rate, 0, nullptr);
    SwrPtr owner(swr);
    // Resampling even at one rate: the sound is stretched a little to follow
    // the device's clock (see TSoundPlacer).
    if (ret >= 0)
        ret = av_opt_set_int(swr, "flags", SWR_FLAG_RESAMPLE, 0);
    if (ret >= 0)
        ret = swr_init(swr);
    if (ret < 0)
        return {ret, "Cannot set up the sound resampler: " + ErrText(ret)};
    swr_ = std::move(owner);
    placer_ = std::make_unique<TSoundPlacer>(first->sample_rate, enc->sample_rate, followClock_);
    // 4096 samples is only the starting size; the fifo grows when a write needs more.
    fifo_.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 4096));
    if (!fifo_)
        return AVERROR(ENOMEM);
    return 0;
}

TStatus TAudioPath::Place(const AVFrame *decoded, int &skip)
{
    AVCodecContext *enc = enc_.get();
    const int64_t pts =
        decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    // Only a first frame without a timestamp gets past this, and it is placed as if stamped 0.
    if (pts == AV_NOPTS_VALUE && placed_)
        return 0;  // follows what came before, sample by sample
    // Where the sound belongs on the output's timeline. The encoder's priming
    // is taken out here when the container cannot hold it (see PacketShift).
    const int64_t us = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, in_->time_base, AV_TIME_BASE_Q);
    // The target is in microseconds. Where the priming is taken out, 1024 samples at 48000 Hz move
    // it 21333 us earlier, and PacketShift gives the same priming to Encode.
    int64_t target = us - Origin(us);
    if (alignPriming_)
        target -= av_rescale(enc->initial_padding, AV_TIME_BASE, enc->sample_rate);
    // This must run before the frame is resampled: written_ is then still the position where its
    // sound would land.
    const int ret = placer_->Place(swr_.get(), written_, target, decoded->nb_samples);
    if (ret < 0)
        return {ret, "Error placing the sound: " + ErrText(ret)};
    skip = placer_->Skip();
    placed_ = true;
    return 0;
}

TStatus TAudioPath::HandleFrame(AVFrame *decoded)
{
    if (!swr_) {
        TStatus st = InitResampler(decoded);
        if (st.Failed())
            return st;
    }
    int skip = 0;
    TStatus st = Place(decoded, skip);
    if (st.Failed())
        return st;
    // The whole frame overlaps earlier sound, so nothing of it reaches the resampler.
    if (skip >= decoded->nb_samples)
        return 0;
    const uint8_t **in = const_cast<const uint8_t **>(decoded->extended_data);
    // Declared out here because in may point into it until Resample returns.
    std::vector<const uint8_t *> planes;
    if (skip > 0) {
        // The samples that overlap what came before are left out.
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(decoded->format));
        const int channels = decoded->ch_layout.nb_channels;
        // Interleaved sound has one plane holding all channels, planar sound one plane for each.
        // Skipping 10 samples of 16-bit stereo is 10 * 2 * 2 = 40 bytes interleaved, or 20 bytes
        // in each of two planes.
        const int offset = skip * av_get_bytes_per_sample(AVSampleFormat(decoded->format)) * (planar ? 1 : channels);
        planes.resize(planar ? size_t(channels) : 1);
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] = in[i] + offset;
        in = planes.data();
    }
    st = Resample(in, decoded->nb_samples - skip);
    return st.Failed() ? st : DrainFifo(false);
}

TStatus TAudioPath::Resample(const uint8_t **in, int count)
{
    AVCodecContext *enc = enc_.get();
    // This is an upper bound that includes what the resampler holds back; the conversion may
    // return fewer samples, and only those are stored and counted.
    const int outCount = swr_get_out_samples(swr_.get(), count);
    if (outCount <= 0)
        return 0;
    FramePtr res = MakeFrame();
    if (!res)
        return AVERROR(ENOMEM);
    res->format = enc->sample_fmt;
    res->nb_samples = outCount;
    av_channel_layout_copy(&res->ch_layout, &enc->ch_layout);
    int ret = av_frame_get_buffer(res.get(), 0);
    if (ret < 0)
        return ret;
    const int got = swr_convert(swr_.get(), res->extended_data, res->nb_samples, in, count);
    if (got < 0)
        return {got, "Error resampling the sound: " + ErrText(got)};
    if (got > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(res->extended_data), got) < got)
        return AVERROR(ENOMEM);
    written_ += got;
    return 0;
}

TStatus TAudioPath::DrainFifo(bool flush)
{
    // No sound ever came, so Finish goes straight on to flushing the encoder.
    if (!fifo_)
        return 0;
    AVCodecContext *enc = enc_.get();
    const bool variable = enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    const int frameSize = enc->frame_size > 0 && !variable ? enc->frame_size : 1024;
    for (;;) {
        const int avail = av_audio_fifo_size(fifo_.get());
        // Without flush a remainder waits for more sound. With frames of 1024 and 2500 samples
        // stored, two frames go out and 452 samples stay; with flush they become the last frame.
        if (avail <= 0 || (avail < frameSize && !flush))
            return 0;
        const int take = std::min(avail, frameSize);
        FramePtr f = MakeFrame();
        if (!f)
            return AVERROR(ENOMEM);
        f->format = enc->sample_fmt;
        f->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
        // The last frame is padded with silence where the encoder needs whole
        // frames.
        const bool pad = take < frameSize && enc->frame_size > 0 && !variable &&
                         !(enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        f->nb_samples = pad ? frameSize : take;
        int ret = av_frame_get_buffer(f.get(), 0);
        if (ret < 0)
            return ret;
        // Silence fills the whole frame first, then the read overwrites its start, leaving only
        // the tail silent.
        if (pad)
            av_samples_set_silence(f->extended_data, 0, frameSize, enc->ch_layout.nb_channels, enc->sample_fmt);
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(f->extended_data), take) < take)
            return AVERROR(EIO);
        f->pts = next_;
        // Padding counts too, so timestamps stay continuous with what the encoder received.
        next_ += f->nb_samples;
        TStatus st = Encode(f.get(), PacketShift());
        if (st.Failed())
            return st;
    }
}

TStatus TAudioPath::Finish()
{
    // What the resampler still holds, then the last, short frame.
    TStatus st = swr_ ? Resample(nullptr, 0) : TStatus();
    if (st.Ok())
        st = DrainFifo(true);
    // The null frame starts the encoder's flush, after which it takes no more sound, so this has
    // to come last.
    if (st.Ok())
        st = Encode(nullptr, PacketShift());
    return st;
}

}  // namespace kav
