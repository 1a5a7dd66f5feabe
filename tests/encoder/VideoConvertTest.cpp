// The fast conversion of packed RGB pictures gives the colours swscale gives:
// a byte-order mix-up between FFmpeg's and libyuv's names shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "encoder/VideoConvert.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

using namespace kav;

namespace {

// Zeroing gives unwritten bytes a known value. With alignment 0 FFmpeg picks its own, so rows can
// be longer than their pixels: step by linesize, not width.
FramePtr Alloc(AVPixelFormat fmt, int w, int h)
{
    FramePtr f = MakeFrame();
    f->format = fmt;
    f->width = w;
    f->height = h;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    for (int p = 0; p < 4 && f->buf[p]; ++p)
        std::memset(f->buf[p]->data, 0, f->buf[p]->size);
    return f;
}

// Smooth colour fields: red grows to the right, green downwards, blue
// diagonally; alpha (where there is one) is opaque.
void Fill(AVFrame *f)
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int bpp = av_get_bits_per_pixel(d) / 8;
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            uint8_t *p = f->data[0] + y * f->linesize[0] + x * bpp;
            // Each ramp ends at exactly 255: the last pixel of 64x48 gives 63 * 255 / 63, 47 * 255
            // / 47 and 110 * 255 / 110. A width or height of 1 would divide by zero.
            const int rgb[3] = {x * 255 / (f->width - 1), y * 255 / (f->height - 1),
                                (x + y) * 255 / (f->width + f->height - 2)};
            // FFmpeg numbers RGB components red, green, blue whatever their order in memory; the
            // offset finds the byte.
            for (int c = 0; c < 3; ++c)
                p[d->comp[c].offset] = static_cast<uint8_t>(rgb[c]);
            // The four byte offsets add up to 0 + 1 + 2 + 3 = 6, so taking away the three colours
            // leaves alpha: for BGRA 6 - 2 - 1 - 0 = 3.
            if (bpp == 4)
                p[6 - d->comp[0].offset - d->comp[1].offset - d->comp[2].offset] = 255;
        }
}

TEST(VideoConvert, LibyuvMatchesSwscaleForPackedFormats)
{
    const AVPixelFormat formats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR0, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGB0,
                                     AV_PIX_FMT_ARGB, AV_PIX_FMT_0RGB, AV_PIX_FMT_ABGR, AV_PIX_FMT_0BGR,
                                     AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB24};
    for (AVPixelFormat fmt : formats) {
        for (auto [w, h] : {std::pair{64, 48}, std::pair{63, 47}}) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(fmt)) + " " + std::to_string(w) + "x" + std::to_string(h));
            ASSERT_TRUE(LibyuvConverts(fmt, AV_PIX_FMT_YUV420P));
            FramePtr src = Alloc(fmt, w, h);
            Fill(src.get());
            FramePtr fast = Alloc(AV_PIX_FMT_YUV420P, w, h), slow = Alloc(AV_PIX_FMT_YUV420P, w, h);
            TVideoConverter a, b;
            b.UseLibyuv = false;
            ASSERT_EQ(a.Convert(src.get(), fast.get()), 0);
            ASSERT_EQ(b.Convert(src.get(), slow.get()), 0);
            for (int plane = 0; plane < 3; ++plane) {
                // Chroma sizes are halved and rounded up: 63x47 has 32x24 chroma samples, of which
                // 31x23 are compared.
                const int pw = plane ? (w + 1) / 2 : w, ph = plane ? (h + 1) / 2 : h;
                double sum = 0;
                int worst = 0;
                // The last chroma row and column of an odd size are averaged
                // differently by the two; they are left out.
                const int cw = plane && (w & 1) ? pw - 1 : pw, ch = plane && (h & 1) ? ph - 1 : ph;
                for (int y = 0; y < ch; ++y)
                    for (int x = 0; x < cw; ++x) {
                        int d = std::abs(fast->data[plane][y * fast->linesize[plane] + x] -
                                         slow->data[plane][y * slow->linesize[plane] + x]);
                        sum += d;
                        worst = std::max(worst, d);
                    }
                // The mean catches a slight shift of a whole plane, the worst value a single wrong
                // sample. Swapped red and blue exceed rounding: at the top right of 64x48 they are
                // 255 and 146.
                EXPECT_LT(sum / (cw * ch), 2.0) << "plane " << plane;
                EXPECT_LE(worst, 4) << "plane " << plane;
            }
        }
    }
}

// YUV420P carries no alpha, so the final 255 must come from ToPreviewBgra, not from the source.
// The colour is flat, so halved chroma loses nothing and the first pixel is a fair sample; 6
// allows for rounding in two conversions.
TEST(VideoConvert, PreviewIsOpaqueBgra)
{
    FramePtr src = Alloc(AV_PIX_FMT_BGRA, 32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t *p = src->data[0] + y * src->linesize[0] + x * 4;
            p[0] = 200, p[1] = 40, p[2] = 10, p[3] = 0;  // blue-ish, alpha left at 0
        }
    FramePtr yuv = Alloc(AV_PIX_FMT_YUV420P, 32, 16);
    TVideoConverter conv;
    ASSERT_EQ(conv.Convert(src.get(), yuv.get()), 0);
    std::vector<uint8_t> bgra(32 * 16 * 4);
    ASSERT_EQ(ToPreviewBgra(yuv.get(), bgra.data(), 32 * 4, conv), 0);
    EXPECT_NEAR(bgra[0], 200, 6);
    EXPECT_NEAR(bgra[1], 40, 6);
    EXPECT_NEAR(bgra[2], 10, 6);
    EXPECT_EQ(bgra[3], 255);
}

}  // namespace
