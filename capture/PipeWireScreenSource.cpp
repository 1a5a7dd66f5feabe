// A Wayland desktop's screen as the capture device's screen source: the
// PipeWire stream that the ScreenCast portal opened. The compositor sends a
// picture only when the screen changed; every grid tick takes the latest one,
// so a still screen repeats its last picture without copying it again, and
// says so: the engine then neither converts nor encodes it again.
#include "capture/ScreenSource.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/PipeWireScreen.h"

namespace {

// A desktop agrees on the picture's format within a fraction of a second;
// one that has not in this time is not casting.
constexpr std::chrono::seconds kFormatWait{5};

AVPixelFormat PixelFormatOf(TPwPixelFormat f)
{
    switch (f) {
    case TPwPixelFormat::BGRx:
        return AV_PIX_FMT_BGR0;
    case TPwPixelFormat::BGRA:
        return AV_PIX_FMT_BGRA;
    case TPwPixelFormat::RGBx:
        return AV_PIX_FMT_RGB0;
    case TPwPixelFormat::RGBA:
        return AV_PIX_FMT_RGBA;
    default:
        return AV_PIX_FMT_NONE;
    }
}

class PipeWireScreenSource : public TScreenSource {
public:
    PipeWireScreenSource(std::unique_ptr<PipeWireScreen> stream, AVRational framerate)
        : stream_(std::move(stream)),
          period_(std::max<int64_t>(1, int64_t(1000) * framerate.den / framerate.num))
    {
    }

    void Size(int32_t *width, int32_t *height) override
    {
        *width = stream_->Width();
        *height = stream_->Height();
    }

    int SetArea(AVFormatContext *s, int32_t x, int32_t y, int32_t width, int32_t height,
                TScreenFormat *format) override
    {
        const AVPixelFormat fmt = PixelFormatOf(stream_->Format());
        if (fmt == AV_PIX_FMT_NONE) {
            av_log(s, AV_LOG_ERROR, "screen-cast pixel format %s not supported ... aborting\n",
                   PwPixelFormatName(stream_->Format()));
            return AVERROR(EIO);
        }
        stream_->SetArea(x, y, width, height);
        size_ = size_t(width) * 4 * size_t(height);
        format->bitsPerPixel = 32;
        format->pixelFormat = fmt;
        format->bytesPerLine = width * 4;
        return 0;
    }

    int Grab(AVBufferRef **frame, const char **call, long *syserr) override
    {
        std::string why;
        if (stream_->Failed(&why)) {
            why_ = why;  // kept: *call must outlive this call
            *call = why_.c_str();
            *syserr = 0;
            return AVERROR(EIO);
        }
        auto held = std::make_unique<std::shared_ptr<const TPwFrame>>(stream_->Latest());
        if (!*held) {
            // The compositor sends its first picture once something on the
            // screen changes; until then ticks are skipped, each after a wait
            // of one period so the screen thread does not spin.
            stream_->WaitFirstFrame(period_, &why);
            return AVERROR(EAGAIN);
        }
        const TPwFrame &f = **held;
        // Frames are shared read-only: a repeated tick hands out the same
        // pixels again.
        AVBufferRef *buf =
            av_buffer_create(const_cast<uint8_t *>(f.data.data()), size_, Release, held.get(), AV_BUFFER_FLAG_READONLY);
        if (!buf) {
            *call = "av_buffer_create";
            *syserr = ENOMEM;
            return AVERROR(ENOMEM);
        }
        held.release();
        *frame = buf;
        knowsChanges_ = stream_->ChangesBetween(lastSerial_, f.serial, &changed_);
        lastSerial_ = f.serial;
        return 0;
    }

    // A tick without a new picture changed nothing; a new one changed what
    // the desktop's damage and the pointer's moves say.
    bool ChangedRows(TRowSpans *rows) override
    {
        if (!knowsChanges_)
            return false;
        *rows = changed_;
        return true;
    }

    // The portal drew the cursor into the picture or left it out, as asked.
    long GetCursor(TCursorState *cursor) override
    {
        cursor->showing = false;
        return 0;
    }
    long WindowRect(TRect *) override { return EINVAL; }
    int SegmentCount() override { return 0; }

private:
    static void Release(void *opaque, uint8_t *)
    {
        delete static_cast<std::shared_ptr<const TPwFrame> *>(opaque);
    }

    std::unique_ptr<PipeWireScreen> stream_;
    std::chrono::milliseconds period_;
    size_t size_ = 0;
    std::string why_;
    // The serial of the picture the last tick took, and what changed to it.
    uint64_t lastSerial_ = 0;
    bool knowsChanges_ = false;
    TRowSpans changed_;
};

}  // namespace

int OpenPipeWireScreenSource(AVFormatContext *s, const TScreenRequest &request, std::unique_ptr<TScreenSource> *source)
{
    // The caller keeps its descriptor; the stream closes its own copy.
    const int fd = ::fcntl(request.pipewireFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        av_log(s, AV_LOG_ERROR, "Could not open the screen: fcntl(F_DUPFD_CLOEXEC) error %li.\n", long(errno));
        return AVERROR(EIO);
    }
    std::string error;
    // Not many more pictures than the recording takes: a quarter more, so
    // that one comes between any two slots of its grid.
    const int rate = request.framerate.num > 0 && request.framerate.den > 0
                         ? int((int64_t(request.framerate.num) * 5 + int64_t(request.framerate.den) * 4 - 1) /
                               (int64_t(request.framerate.den) * 4))
                         : 0;
    std::unique_ptr<PipeWireScreen> stream = PipeWireScreen::Open(fd, request.pipewireNode, &error, rate);
    if (!stream || !stream->WaitFormat(kFormatWait, &error)) {
        av_log(s, AV_LOG_ERROR, "Could not open the screen cast (PipeWire node %u): %s.\n",
               unsigned(request.pipewireNode), error.c_str());
        return AVERROR(EIO);
    }
    *source = std::make_unique<PipeWireScreenSource>(std::move(stream), request.framerate);
    return 0;
}
