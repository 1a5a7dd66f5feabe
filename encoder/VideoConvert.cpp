/*
 * Turns pictures from one pixel format and size into another and hands out reusable frames to hold
 * them. A conversion first looks for a libyuv routine by source format, which needs yuv420p output
 * of equal size, and otherwise runs through a swscale context kept between calls. Converting only
 * some rows works with libyuv alone, so its caller must be ready to fall back to a whole
 * conversion. The preview conversion writes straight into the caller's memory.
 */
#include "encoder/VideoConvert.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <algorithm>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace kav {

namespace {
using ToI420Fn = int (*)(const uint8_t *, int, uint8_t *, int, uint8_t *, int, uint8_t *, int, int, int);

// libyuv names packed formats by the order of a little-endian word, FFmpeg by
// the order in memory: libyuv "ARGB" is FFmpeg's BGRA.
ToI420Fn LibyuvToI420(AVPixelFormat src)
{
    switch (src) {
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0:
        return libyuv::ARGBToI420;
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_RGB0:
        return libyuv::ABGRToI420;
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_0RGB:
        return libyuv::BGRAToI420;
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_0BGR:
        return libyuv::RGBAToI420;
    // libyuv's RGB24 lies in memory as B, G, R and its RAW as R, G, B, which is why the names look
    // crossed here.
    case AV_PIX_FMT_BGR24:
        return libyuv::RGB24ToI420;
    case AV_PIX_FMT_RGB24:
        return libyuv::RAWToI420;
    default:
        return nullptr;
    }
}
}  // namespace

bool LibyuvConverts(AVPixelFormat src, AVPixelFormat dst)
{
    return dst == AV_PIX_FMT_YUV420P && LibyuvToI420(src) != nullptr;
}

int TVideoConverter::Convert(const AVFrame *src, AVFrame *dst)
{
    const auto sf = static_cast<AVPixelFormat>(src->format);
    const auto df = static_cast<AVPixelFormat>(dst->format);
    if (UseLibyuv && src->width == dst->width && src->height == dst->height && LibyuvConverts(sf, df)) {
        int r = LibyuvToI420(sf)(src->data[0], src->linesize[0], dst->data[0], dst->linesize[0], dst->data[1],
                                 dst->linesize[1], dst->data[2], dst->linesize[2], src->width, src->height);
        return r == 0 ? 0 : AVERROR(EINVAL);
    }
    // The swscale context fits one pair of formats and sizes, so a change in any of the six values
    // builds a new one. A failed build leaves m_sws empty, and the next call tries again.
    if (!m_sws || m_sw != src->width || m_sh != src->height || m_sf != sf || m_dw != dst->width ||
        m_dh != dst->height || m_df != df) {
        m_sws.reset(sws_getContext(src->width, src->height, sf, dst->width, dst->height, df, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr));
        if (!m_sws)
            return AVERROR(EINVAL);
        m_sw = src->width;
        m_sh = src->height;
        m_sf = sf;
        m_dw = dst->width;
        m_dh = dst->height;
        m_df = df;
    }
    int h = sws_scale(m_sws.get(), src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
    return h > 0 ? 0 : AVERROR(EINVAL);
}

int TVideoConverter::ConvertRows(const AVFrame *src, AVFrame *dst, const TRowSpans &rows)
{
    const auto sf = static_cast<AVPixelFormat>(src->format);
    if (!UseLibyuv || src->width != dst->width || src->height != dst->height ||
        !LibyuvConverts(sf, static_cast<AVPixelFormat>(dst->format)))
        return AVERROR(ENOSYS);
    const ToI420Fn convert = LibyuvToI420(sf);
    for (const TRowSpan &span : rows.Spans()) {
        // Bottom is the first row past the span. Rows 3 up to 5 widen to 2 up to 6, so that no
        // chroma row is computed from half its pair. The cap comes after the rounding for pictures
        // of odd height: with 1079 rows, a Bottom of 1079 rounds to 1080 and is cut back to 1079.
        const int top = std::max(0, span.Top) & ~1;
        const int bottom = std::min(src->height, (span.Bottom + 1) & ~1);
        if (top >= bottom)
            continue;
        // top is even, so top / 2 is exactly the chroma row that belongs to it.
        const int r =
            convert(src->data[0] + ptrdiff_t(top) * src->linesize[0], src->linesize[0],
                    dst->data[0] + ptrdiff_t(top) * dst->linesize[0], dst->linesize[0],
                    dst->data[1] + ptrdiff_t(top / 2) * dst->linesize[1], dst->linesize[1],
                    dst->data[2] + ptrdiff_t(top / 2) * dst->linesize[2], dst->linesize[2], src->width, bottom - top);
        if (r != 0)
            return AVERROR(EINVAL);
    }
    return 0;
}

FramePtr TFramePool::Get(AVPixelFormat fmt, int width, int height)
{
    constexpr int kAlign = 64;
    const int size = av_image_get_buffer_size(fmt, width, height, kAlign);
    if (size <= 0)
        return nullptr;
    if (!m_pool || fmt != m_fmt || width != m_w || height != m_h) {
        // Buffers still out keep the old pool alive until they come back.
        m_pool.reset(av_buffer_pool_init(static_cast<size_t>(size) + kAlign, av_buffer_alloc));
        if (!m_pool)
            return nullptr;
        m_fmt = fmt;
        m_w = width;
        m_h = height;
    }
    FramePtr f = MakeFrame();
    if (!f)
        return nullptr;
    f->buf[0] = av_buffer_pool_get(m_pool.get());
    if (!f->buf[0])
        return nullptr;
    f->format = fmt;
    f->width = width;
    f->height = height;
    uint8_t *base = f->buf[0]->data;
    // Moves base up to the next multiple of 64; the kAlign bytes added to each pool buffer leave
    // room for the shift, at most 63. An address 16 past a multiple moves by 48, and the outer
    // remainder turns a shift of 64 into 0 for one already aligned.
    base += (kAlign - reinterpret_cast<uintptr_t>(base) % kAlign) % kAlign;
    if (av_image_fill_arrays(f->data, f->linesize, base, fmt, width, height, kAlign) < 0)
        return nullptr;
    f->extended_data = f->data;
    return f;
}

int ToPreviewBgra(const AVFrame *src, uint8_t *bgra, int stride, TVideoConverter &conv)
{
    if (src->format == AV_PIX_FMT_YUV420P) {
        int r = libyuv::I420ToARGB(src->data[0], src->linesize[0], src->data[1], src->linesize[1], src->data[2],
                                   src->linesize[2], bgra, stride, src->width, src->height);
        return r == 0 ? 0 : AVERROR(EINVAL);
    }
    // This frame only describes the caller's memory: it has no buf reference, so freeing it leaves
    // bgra alone.
    FramePtr dst = MakeFrame();
    if (!dst)
        return AVERROR(ENOMEM);
    dst->format = AV_PIX_FMT_BGRA;
    dst->width = src->width;
    dst->height = src->height;
    dst->data[0] = bgra;
    dst->linesize[0] = stride;
    return conv.Convert(src, dst.get());
}

}  // namespace kav
