// The screen side of the capture device: the X source, the screen thread with
// its pacing, pausing and frame dropping, and the cursor drawing.
extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "capture/GDICaptureContext.h"
#include "platform/X11Display.h"

namespace {

// Fill thresholds in percent, taken in turn by successive drop tests.
constexpr uint32_t DropScores[4] = {62, 75, 87, 100};

// Frames grabbed from the X server.
class X11Source : public TScreenSource {
public:
    X11Source(std::shared_ptr<X11Grabber> grabber, unsigned long window, bool client)
        : grabber_(std::move(grabber)), window_(window), client_(client)
    {
    }

    // Wraps the leased frame buffer in an AVBufferRef without copying pixels. Busy becomes EAGAIN,
    // which the screen thread takes as a lost slot; any other failure ends the device.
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
        uint8_t *data = lease->data;
        size_t size = lease->size;
        AVBufferRef *buf = av_buffer_create(data, size, FreeLease, lease.get(), 0);
        if (!buf) {
            *call = "av_buffer_create";
            *syserr = ENOMEM;
            return AVERROR(ENOMEM);
        }
        // The lease is let go only now that the AVBufferRef exists. Until then the unique_ptr
        // frees it on the error path, and letting go earlier would leak it there.
        lease.release();
        *frame = buf;
        return 0;
    }

    long GetCursor(TCursorState *cursor) override { return X11GetCursor(grabber_->display(), cursor); }

    long WindowRect(X11Rect *rect) override
    {
        return X11WindowRect(grabber_->display(), Window(window_), client_, rect);
    }

    int SegmentCount() override { return grabber_->SegmentCount(); }

private:
    // Runs when the last reference to the buffer is dropped, perhaps long after Grab returned. The
    // data pointer is ignored because the memory goes with the lease.
    static void FreeLease(void *opaque, uint8_t *)
    {
        delete static_cast<X11FrameLease *>(opaque);
    }

    std::shared_ptr<X11Grabber> grabber_;
    unsigned long window_;
    bool client_;
};

const char *TextOrNull(const char *s)
{
    return s ? s : "(null)";
}

// The pixel format of frames of this layout, or AV_PIX_FMT_NONE.
AVPixelFormat PixelFormatOf(const X11PixelLayout &l)
{
    // The format names give the byte order in memory. A red mask of 0xff puts red in the lowest
    // byte, which comes first when the low byte is stored first; open_x11_source refuses other
    // layouts. With 32 bits per pixel, depth 32 means a fourth channel is in use: red mask
    // 0xff0000 gives BGRA at depth 32 and BGR0 at depth 24.
    switch (l.bitsPerPixel) {
    case 8:
        return AV_PIX_FMT_PAL8;
    case 16:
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

}  // namespace

// Settles area, pixel format and frame size in that order, and sets ctx->source only once every
// check has passed. On an earlier return the local shared_ptr drops the grabber.
int open_x11_source(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    X11Grabber::OpenError oe;
    std::shared_ptr<X11Grabber> g = X11Grabber::Open(static_cast<unsigned long>(uint32_t(ctx->window_handle)), ctx->client != 0, &oe);
    if (!g) {
        av_log(s, AV_LOG_ERROR, "Could not get window DC: %s() error %li.\n", oe.call.c_str(), long(oe.code));
        return AVERROR(EIO);
    }
    X11Rect src = g->SourceRect();
    ctx->width = ctx->requested_width > 0 ? ctx->requested_width : src.width;
    ctx->height = ctx->requested_height > 0 ? ctx->requested_height : src.height;
    // Clips the right and bottom edges only; a negative offset is still refused below. With a
    // source 1920 wide, offset 1800 and width 400 leave 120, while offset 2000 leaves -80 and
    // fails the next test. Without check_bound, a nonzero offset needs a requested size, since the
    // default is the whole source.
    if (ctx->check_bound) {
        if (int64_t(ctx->x_off) + ctx->width > src.width)
            ctx->width = src.width - ctx->x_off;
        if (int64_t(ctx->y_off) + ctx->height > src.height)
            ctx->height = src.height - ctx->y_off;
    }
    if (ctx->width < 1 || ctx->height < 1) {
        av_log(s, AV_LOG_ERROR, "Invalid offset %s or size %s, aborting.\n", TextOrNull(ctx->capture_offset),
               TextOrNull(ctx->video_size));
        return AVERROR(EIO);
    }
    // The server refuses to read outside its source, so an area that is not
    // wholly inside is refused here rather than failing every grab.
    if (ctx->x_off < 0 || ctx->y_off < 0 || int64_t(ctx->x_off) + ctx->width > src.width ||
        int64_t(ctx->y_off) + ctx->height > src.height) {
        av_log(s, AV_LOG_ERROR,
               "Capture area %dx%d at (%d,%d) is not inside the source of %dx%d (use checkbound to clip "
               "it), aborting.\n",
               ctx->width, ctx->height, ctx->x_off, ctx->y_off, src.width, src.height);
        return AVERROR(EIO);
    }
    X11PixelLayout layout = g->Layout();
    ctx->bpp = layout.bitsPerPixel;
    if (ctx->bpp <= 0 || ctx->bpp % 8 != 0) {
        av_log(s, AV_LOG_ERROR, "Invalid properties, aborting.\n");
        return AVERROR(EIO);
    }
    g->SetArea(ctx->x_off, ctx->y_off, ctx->width, ctx->height);
    // Waiting longer than a frame for a free frame buffer only delays the
    // next slot.
    g->SetBusyWait(std::chrono::milliseconds(
        std::max<int64_t>(1, int64_t(1000) * ctx->requested_framerate.den / ctx->requested_framerate.num)));
    av_log(s, AV_LOG_DEBUG, "Using Bitmap type %li, size %lix%lix%i, %i planes of width %li bytes\n",
           long(ZPixmap), long(ctx->width), long(ctx->height), ctx->bpp, 1, long(g->BytesPerLine()));
    AVPixelFormat fmt = PixelFormatOf(layout);
    if (fmt == AV_PIX_FMT_NONE || !layout.lsbFirst) {
        av_log(s, AV_LOG_ERROR, "image depth %i not supported ... aborting\n", ctx->bpp);
        return AVERROR(EIO);
    }
    ctx->pix_fmt = fmt;
    int64_t size = int64_t(g->BytesPerLine()) * ctx->height;
    // bmp_size is an int32_t and becomes the packet's int size, so the product is formed in 64
    // bits and refused if it does not fit.
    if (size > INT32_MAX) {
        av_log(s, AV_LOG_ERROR, "Invalid offset %s or size %s, aborting.\n", TextOrNull(ctx->capture_offset),
               TextOrNull(ctx->video_size));
        return AVERROR(EIO);
    }
    ctx->bmp_size = int32_t(size);
    ctx->source = new X11Source(std::move(g), uint32_t(ctx->window_handle), ctx->client != 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Screen thread

int start_screen_thread(Tgdi_capture *ctx)
{
    auto *th = new TScreenThread();
    ctx->ScreenThread = th;
    // The thread keeps a reference to th->terminated, so th must outlive it; stop_screen_thread
    // deletes it only after the join.
    th->thread = std::thread([ctx, th] { screen_thread_execute(ctx, th->terminated); });
    return 0;
}

// Does nothing if no thread was started or it was already stopped. Do not call it with the packet
// queue locked: the screen thread takes that lock before it looks at terminated again, and the
// join would never return.
void stop_screen_thread(Tgdi_capture *ctx)
{
    TScreenThread *th = ctx->ScreenThread;
    if (!th)
        return;
    th->terminated = true;
    if (th->thread.joinable())
        th->thread.join();
    delete th;
    ctx->ScreenThread = nullptr;
}

// Decides whether to drop the frame in hand; the caller holds the queue's lock. As the threshold
// changes with each test, dropping grows with the fill: from 62% one frame in four goes, from 75%
// two, from 87% three, and from 100% all of them. The counter also advances for dropped frames,
// otherwise the test would stick at one threshold.
bool buffer_too_full(AVFormatContext *s, const TPacketQueue::State &queue)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    ctx->video_frame_num++;
    // The limit is never 0 in practice; take libavformat's default then.
    int64_t limit = s->max_picture_buffer ? int64_t(s->max_picture_buffer) : 3041280 * 10;
    uint32_t fill = uint32_t(queue.curbufsize * 100 / limit);
    if (fill >= DropScores[ctx->video_frame_num % 4]) {
        av_log(s, AV_LOG_ERROR, "real-time buffer %d%% full! frame dropped!\n", int(fill));
        return true;
    }
    return false;
}

// Draws the pointer straight into the grabbed pixels, before the frame is queued and others can
// read it. A failure clears ctx->cursor, so later frames come without a pointer while the
// recording goes on.
void DrawCursor(Tgdi_capture *ctx, AVBufferRef *frame)
{
    AVFormatContext *s = ctx->s;
    TCursorState cur;
    long code = ctx->source->GetCursor(&cur);
    if (code) {
        StoreFlag(ctx->cursor, 0);
        av_log(s, AV_LOG_ERROR, "Couldn not get cursor info: XFixesGetCursorImage() error %li\n", code);
        return;
    }
    if (!cur.showing)
        return;
    // From the hot spot's screen position to the image's top left corner in the frame. With the
    // pointer at 500, hot spot 4, window at 300 and x_off 100, x becomes 496, then 196, then 96.
    int x = cur.x - cur.image.xhot;
    int y = cur.y - cur.image.yhot;
    if (ctx->window_handle != 0) {
        X11Rect r;
        code = ctx->source->WindowRect(&r);
        if (code == 0) {
            x -= r.x;
            y -= r.y;
        } else {
            StoreFlag(ctx->cursor, 0);
            if (!LoadFlag(ctx->Stoped))
                av_log(s, AV_LOG_ERROR,
                       "Could not draw icon: XGetWindowAttributes() or XTranslateCoordinates() error %li\n", code);
        }
    }
    x -= ctx->x_off;
    y -= ctx->y_off;
    TIconTarget dc;
    dc.data = frame->data;
    dc.width = ctx->width;
    dc.height = ctx->height;
    // bmp_size is bytes per line times height, so this gives back the exact line length, including
    // any padding that width times pixel size would miss.
    dc.stride = ctx->height > 0 ? ctx->bmp_size / ctx->height : 0;
    dc.bitsPerPixel = ctx->bpp;
    // Both 16-bit formats have the same bitsPerPixel, so the drawing code needs this to tell them
    // apart.
    dc.rgb555 = ctx->pix_fmt == AV_PIX_FMT_RGB555LE;
    if (!DrawIconRoutine(dc, x, y, cur.image)) {
        StoreFlag(ctx->cursor, 0);
        if (!LoadFlag(ctx->Stoped))
            av_log(s, AV_LOG_ERROR, "Could not draw icon: DrawIcon() error %li\n", 0L);
    }
}

namespace {

// Ends the device with err after a producer failure (once).
void FailDevice(Tgdi_capture *ctx, int err)
{
    // The error goes in before the stop flag, so that whoever sees the stop finds its reason
    // already set.
    StoreFlag(ctx->error, err);
    StoreFlag(ctx->Stoped, 1);
}

}  // namespace

// Each round passes the pause test, waits for its slot, grabs, stamps, draws the pointer and
// queues the packet. time_start is 0 until the first frame, which is therefore taken without
// waiting for a slot.
void screen_thread_execute(Tgdi_capture *ctx, const std::atomic<bool> &terminated)
{
    AVFormatContext *s = ctx->s;
    const double period = double(ctx->requested_framerate.den) / ctx->requested_framerate.num;
    // At least 1 µs: rates beyond a million a second must not divide by zero.
    const int64_t periodUs = std::max<int64_t>(1, std::llround(period * 1000000.0));
    while (!terminated && !LoadFlag(ctx->Started))
        capture_sleep_us(ctx, 10000);
    int64_t pauseStart = 0;
    int64_t pausedTotal = 0;

    while (!terminated && !LoadFlag(ctx->Stoped)) {
        if (gdi_capture_paused(ctx)) {
            if (pauseStart == 0)
                pauseStart = capture_now(ctx);
            capture_sleep_us(ctx, 10000);
            continue;
        }
        if (pauseStart != 0) {
            // A pause before the first frame is not counted, because timestamps start at that
            // frame.
            if (LoadFlag(ctx->time_start) != 0)
                pausedTotal += capture_now(ctx) - pauseStart;
            pauseStart = 0;
        }
        if (LoadFlag(ctx->time_start) != 0) {
            for (;;) {
                // time_frame is the slot's time multiplied by the frame rate, so one frame is
                // always 1000000 whatever the rate. At 25 frames a second, period is 0.04 and a
                // step of 1000000 is 40000 microseconds.
                int64_t delay = std::llround(double(ctx->time_frame) * period - double(capture_now(ctx)));
                if (delay > 0) {
                    // Sleeping to the microsecond rather than in whole
                    // milliseconds spares spinning through the last one.
                    capture_sleep_us(ctx, delay);
                    if (terminated || LoadFlag(ctx->Stoped))
                        break;
                    continue;
                }
                // Whole slots already missed are skipped, not made up in a burst. At 25 frames a
                // second and 130000 microseconds late, lost is 3; with the step below the next
                // slot lies 160000 after the old one, 30000 ahead of now.
                int32_t lost = int32_t((-delay) / periodUs);
                if (lost > 0) {
                    ctx->time_frame += int64_t(lost) * 1000000;
                    av_log(s, AV_LOG_INFO,
                           "We lost %d frames. It might be caused by paused or bad performance or frame rate is "
                           "too high.\n",
                           lost);
                }
                // The slot is used up before the grab, so a grab that finds no free buffer waits
                // for the next slot and does not retry this one.
                ctx->time_frame += 1000000;
                break;
            }
            if (terminated || LoadFlag(ctx->Stoped))
                break;
            // A pause that began while waiting for the slot takes this frame
            // already; grabbing it would make the pause one frame short.
            if (gdi_capture_paused(ctx))
                continue;
        }

        AVBufferRef *frame = nullptr;
        const char *call = "";
        long syserr = 0;
        int ret = ctx->source->Grab(&frame, &call, &syserr);
        if (ret == AVERROR(EAGAIN)) {
            // Every frame buffer is still held further down: this slot is lost.
            av_log(s, AV_LOG_DEBUG, "no free frame buffer, slot skipped\n");
            continue;
        }
        if (ret < 0) {
            // A grab that fails once the device is stopping is part of closing and is not reported
            // as an error.
            if (!LoadFlag(ctx->Stoped)) {
                FailDevice(ctx, ret == AVERROR(ENOMEM) ? ret : AVERROR(EIO));
                av_log(s, AV_LOG_ERROR, "Failed to capture image: %s() error %li\n", call, syserr);
            }
            break;
        }
        int64_t pts;
        // Read after the grab, so any wait for a free buffer is included in the timestamp.
        int64_t now = capture_now(ctx);
        if (LoadFlag(ctx->time_start) == 0) {
            StoreFlag(ctx->time_start, now);
            ctx->time_frame = std::llround(double(now) * ctx->requested_framerate.num / ctx->requested_framerate.den);
            pts = 0;
        } else {
            // With the first frame at 1000000, now at 3000000 and 500000 paused, pts is 1500000.
            pts = now - LoadFlag(ctx->time_start) - pausedTotal;
        }
        if (LoadFlag(ctx->cursor))
            DrawCursor(ctx, frame);

        // The lock is held to the end of the round, so the fill that is tested is the one the
        // packet is added to. Stopping is tested again under it, as the grab and drawing took
        // time.
        TPacketQueue::Access q = ctx->queue->Lock();
        if (terminated || LoadFlag(ctx->Stoped)) {
            av_buffer_unref(&frame);
            break;
        }
        if (buffer_too_full(s, *q)) {
            av_buffer_unref(&frame);
            continue;
        }
        auto *node = static_cast<TPacketNode *>(av_mallocz(sizeof(TPacketNode)));
        if (!node) {
            av_buffer_unref(&frame);
            FailDevice(ctx, AVERROR(ENOMEM));
            av_log(s, AV_LOG_ERROR, "av_mallocz() error\n");
            break;
        }
        node->pkt = av_packet_alloc();
        if (!node->pkt) {
            av_free(node);
            av_buffer_unref(&frame);
            FailDevice(ctx, AVERROR(ENOMEM));
            av_log(s, AV_LOG_ERROR, "av_new_packet() error\n");
            break;
        }
        // The grabbed buffer becomes the packet's data as it is.
        node->pkt->buf = frame;
        // The packet now holds the only reference to the frame, so freeing the packet also frees
        // the lease.
        node->pkt->data = frame->data;
        node->pkt->size = ctx->bmp_size;
        node->pkt->stream_index = ctx->screen_st_idx;
        node->pkt->pts = pts;
        q.Append(node);
    }
}
