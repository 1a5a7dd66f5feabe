// The sound side of the capture device. The options are checked here; the
// sound input itself is not built in yet, so an input name with an audio
// part is refused when the device opens.
extern "C" {
#include <libavutil/samplefmt.h>
#include <libavcodec/codec_id.h>
}

#include "capture/GDICaptureContext.h"

int check_audio_options(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    const char *fmt = ctx->sample_fmt_str && ctx->sample_fmt_str[0] ? ctx->sample_fmt_str : "s16";
    AVSampleFormat sf = av_get_sample_fmt(fmt);
    if (sf == AV_SAMPLE_FMT_U8) {
        ctx->sample_format = 8;
        ctx->sample_fmt = AV_SAMPLE_FMT_U8;
        ctx->wave_codec_id = AV_CODEC_ID_PCM_U8;
    } else if (sf == AV_SAMPLE_FMT_S16) {
        ctx->sample_format = 16;
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        ctx->wave_codec_id = AV_CODEC_ID_PCM_S16LE;
    } else {
        av_log(s, AV_LOG_ERROR, "Invalid sample format: \"%s\", it should be u8 or s16\n", fmt);
        return AVERROR(EINVAL);
    }
    if (ctx->wave_bufsize < 1)
        ctx->wave_bufsize = 65536;
    if (ctx->sample_rate <= 0) {
        av_log(s, AV_LOG_ERROR, "Invalid sample rate %d\n", ctx->sample_rate);
        return AVERROR(EINVAL);
    }
    if (ctx->channels <= 0) {
        av_log(s, AV_LOG_ERROR, "Invalid channels %d\n", ctx->channels);
        return AVERROR(EINVAL);
    }
    return 0;
}

bool open_wave_input(Tgdi_capture *ctx)
{
    av_log(ctx->s, AV_LOG_ERROR, "Sound recording is not available in this build.\n");
    return false;
}

int add_audio_stream(AVFormatContext *s)
{
    return AVERROR(ENOSYS);
}

void release_wave_input(Tgdi_capture *ctx)
{
    ctx->WaveHandle = nullptr;
}
