// The X server as the capture device's screen source: the root window or a
// given window, grabbed through the X11 grabber.
#include "capture/ScreenSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/X11Display.h"

namespace {

// The pixel format of frames of this layout, or AV_PIX_FMT_NONE.
AVPixelFormat PixelFormatOf(const X11PixelLayout &l)
{
    // The masks tell the byte order of the colours: a red mask of 0xff puts red in the lowest
    // byte, which comes first in memory on a least-significant-byte-first server. With 32 bits,
    // depth 32 means that the fourth byte is alpha, otherwise it is padding: red mask 0xff0000 at
    // depth 24 gives BGR0.
    switch (l.bitsPerPixel) {
    case 8:
        return AV_PIX_FMT_PAL8;
    case 16:
        // Every 16-bit depth other than 15 is taken as 5-6-5.
        return l.depth == 15 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_RGB565LE;
    case 24:
        return l.redMask == 0xff ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR24;
    case 32:
        if (l.redMask == 0xff)
            return l.depth == 32 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB0;
        return l.depth == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Adapts the grabber to the TScreenSource interface. Each successful Grab hands out the grabber's
// memory as an AVBufferRef and remembers which rows changed, so ChangedRows describes the latest
// frame grabbed, not an older one still in use.
class X11ScreenSource : public TScreenSource {
public:
    X11ScreenSource(std::shared_ptr<X11Grabber> grabber, const TScreenRequest &request)
        : grabber_(std::move(grabber)), request_(request)
    {
    }

    void Size(int32_t *width, int32_t *height) override
    {
        const TRect src = grabber_->SourceRect();
        *width = src.Width();
        *height = src.Height();
    }

    // Fills *format only on success. The pixel format is checked after the grabber has taken the
    // new area, so a failure there leaves that area set.
    int SetArea(AVFormatContext *s, int32_t x, int32_t y, int32_t width, int32_t height,
                TScreenFormat *format) override
    {
        const X11PixelLayout layout = grabber_->Layout();
        const int bpp = layout.bitsPerPixel;
        if (bpp <= 0 || bpp % 8 != 0) {
            av_log(s, AV_LOG_ERROR, "Invalid properties, aborting.\n");
            return AVERROR(EIO);
        }
        grabber_->SetArea(x, y, width, height);
        if (request_.damage && grabber_->TrackDamage())
            av_log(s, AV_LOG_DEBUG, "Grabbing only what changed (X DAMAGE)\n");
        // Waiting longer than a frame for a free frame buffer only delays the
        // next slot.
        const AVRational fr = request_.framerate;
        // The wait is one frame's duration in whole milliseconds: 30/1 gives 1000 * 1 / 30 = 33.
        // Rates above 1000 would give 0, hence the minimum of 1. The framerate's numerator must
        // not be zero.
        grabber_->SetBusyWait(std::chrono::milliseconds(std::max<int64_t>(1, int64_t(1000) * fr.den / fr.num)));
        av_log(s, AV_LOG_DEBUG, "Using Bitmap type %li, size %lix%lix%i, %i planes of width %li bytes\n",
               long(ZPixmap), long(width), long(height), bpp, 1, long(grabber_->BytesPerLine()));
        const AVPixelFormat fmt = PixelFormatOf(layout);
        if (fmt == AV_PIX_FMT_NONE || !layout.lsbFirst) {
            av_log(s, AV_LOG_ERROR, "image depth %i not supported ... aborting\n", bpp);
            return AVERROR(EIO);
        }
        format->bitsPerPixel = bpp;
        format->pixelFormat = fmt;
        format->bytesPerLine = grabber_->BytesPerLine();
        return 0;
    }

    // A busy grabber gives EAGAIN and leaves *syserr alone, so the caller can tell a skipped slot
    // from an error. On any failure *frame and the remembered rows keep their former values.
    int Grab(AVBufferRef **frame, const char **call, long *syserr) override
    {
        std::unique_ptr<X11FrameLease> lease;
        int code = grabber_->Grab(&lease, call);
        if (code == X11Grabber::kBusy)
            return AVERROR(EAGAIN);
        if (code) {
            *syserr = code;
            return AVERROR(EIO);
        }
        // The buffer wraps the lease's memory without copying it, and FreeLease deletes the lease
        // when the last reference goes. Until release() below, the unique_ptr still owns the
        // lease, so a failure to create the buffer frees it exactly once.
        AVBufferRef *buf = av_buffer_create(lease->data, lease->size, FreeLease, lease.get(), 0);
        if (!buf) {
            *call = "av_buffer_create";
            *syserr = ENOMEM;
            return AVERROR(ENOMEM);
        }
        // Read before release(), which leaves the pointer null.
        knowsChanges_ = lease->knowsChanges;
        changed_ = std::move(lease->changed);
        lease.release();
        *frame = buf;
        return 0;
    }

    bool ChangedRows(TRowSpans *rows) override
    {
        // With false, *rows is left untouched and the caller has to treat the whole frame as
        // possibly changed.
        if (!knowsChanges_)
            return false;
        *rows = changed_;
        return true;
    }

    void DrewOver(AVBufferRef *frame, int top, int bottom) override
    {
        // The opaque pointer is the lease passed to av_buffer_create, so frame must be a reference
        // to a buffer that came from Grab.
        static_cast<X11FrameLease *>(av_buffer_get_opaque(frame))->DrewOver(top, bottom);
    }

    long GetCursor(TCursorState *cursor) override { return X11GetCursor(grabber_->display(), cursor); }

    long WindowRect(TRect *rect) override
    {
        return X11WindowRect(grabber_->display(), Window(request_.window), request_.client, rect);
    }

    int SegmentCount() override { return grabber_->SegmentCount(); }

private:
    static void FreeLease(void *opaque, uint8_t *)
    {
        delete static_cast<X11FrameLease *>(opaque);
    }

    std::shared_ptr<X11Grabber> grabber_;
    TScreenRequest request_;
    // What the grabber said of the last frame's rows.
    bool knowsChanges_ = false;
    TRowSpans changed_;
};

}  // namespace

// On failure *source is not touched; the grabber's own error code goes only to the log, and the
// caller gets EIO.
int OpenX11ScreenSource(AVFormatContext *s, const TScreenRequest &request, std::unique_ptr<TScreenSource> *source)
{
    X11Grabber::OpenError oe;
    std::shared_ptr<X11Grabber> g = X11Grabber::Open(static_cast<unsigned long>(request.window), request.client, &oe);
    if (!g) {
        av_log(s, AV_LOG_ERROR, "Could not open the screen: %s() error %li.\n", oe.call.c_str(), long(oe.code));
        return AVERROR(EIO);
    }
    *source = std::make_unique<X11ScreenSource>(std::move(g), request);
    return 0;
}
