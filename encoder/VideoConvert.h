// Picture conversion between the decoded format and the encoder's format.
// Packed RGB to yuv420p at the same size goes through libyuv (several times
// faster than swscale for a screen frame); everything else through swscale.
#pragma once

extern "C" {
#include <libavutil/buffer.h>
}

#include "encoder/AvPtr.h"
#include "platform/RowSpans.h"

namespace kav {

// True when libyuv converts src to dst at the same size.
bool LibyuvConverts(AVPixelFormat src, AVPixelFormat dst);

// Not thread-safe: one converter per thread of use.
class TVideoConverter {
public:
    // Converts src into dst, whose format, width and height are set and whose
    // buffers are allocated. Returns 0 or a negative FFmpeg error code.
    int Convert(const AVFrame *src, AVFrame *dst);
    // Converts only the given rows of src into dst, which holds the
    // conversion of a picture that differs from src in no other row. Rows go
    // in pairs (a yuv420p chroma row covers two), so a span widens to even
    // bounds. Returns 0, AVERROR(ENOSYS) when only a whole conversion can
    // do (another format or size), or a negative FFmpeg error code.
    int ConvertRows(const AVFrame *src, AVFrame *dst, const TRowSpans &rows);
    // Set to false to force swscale (used by the benchmark and tests).
    bool UseLibyuv = true;

private:
    SwsPtr m_sws;
    int m_sw = 0, m_sh = 0, m_dw = 0, m_dh = 0;
    AVPixelFormat m_sf = AV_PIX_FMT_NONE, m_df = AV_PIX_FMT_NONE;
};

// Pictures of one format and size from reused buffers: a new buffer of a
// screen frame costs thousands of page faults, a reused one none. Not
// thread-safe; the frames it hands out may live on anywhere.
class TFramePool {
public:
    TFramePool() = default;
    TFramePool(const TFramePool &) = delete;
    TFramePool &operator=(const TFramePool &) = delete;
    // A frame of that format and size; null when out of memory.
    FramePtr Get(AVPixelFormat fmt, int width, int height);

private:
    BufferPoolPtr m_pool;
    AVPixelFormat m_fmt = AV_PIX_FMT_NONE;
    int m_w = 0, m_h = 0;
};

// Fills bgra (4 bytes a pixel: B, G, R, 255) with the picture of src.
// Returns 0 or a negative FFmpeg error code. Not thread-safe per converter.
int ToPreviewBgra(const AVFrame *src, uint8_t *bgra, int stride, TVideoConverter &conv);

}  // namespace kav
