// The screen side of the capture device: opening the screen source, the
// screen thread with its frame grid, pausing and frame dropping, and the
// cursor drawing.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "capture/ButtonCursors.h"
#include "capture/CaptureDeviceContext.h"
#include "encoder/ChangedRows.h"

namespace {

// Fill thresholds in percent, taken in turn by successive drop tests.
constexpr uint32_t DropScores[4] = {62, 75, 87, 100};

const char *TextOrNull(const char *s)
{
    return s ? s : "(null)";
}

}  // namespace

int open_screen_source(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    TScreenRequest request;
    request.window = uint32_t(ctx->window_handle);
    request.client = ctx->client != 0;
    request.cursor = ctx->cursor != 0;
    request.damage = ctx->damage != 0;
    request.framerate = ctx->requested_framerate;
    request.pipewireFd = ctx->pipewire_fd;
    request.pipewireNode = uint32_t(ctx->pipewire_node);
    std::unique_ptr<TScreenSource> source;
    // A screen cast, where the job names one, else the device's opener.
    const bool cast = request.pipewireFd >= 0;
    int ret = (cast ? OpenPipeWireScreenSource : OpenX11ScreenSource)(s, request, &source);
    if (ret < 0)
        return ret;
    // No window can be placed around the area of a screen cast.
    if (cast)
        ctx->show_frame = 0;
    int32_t srcWidth = 0, srcHeight = 0;
    source->Size(&srcWidth, &srcHeight);
    ctx->width = ctx->requested_width > 0 ? ctx->requested_width : srcWidth;
    ctx->height = ctx->requested_height > 0 ? ctx->requested_height : srcHeight;
    if (ctx->check_bound) {
        if (int64_t(ctx->x_off) + ctx->width > srcWidth)
            ctx->width = srcWidth - ctx->x_off;
        if (int64_t(ctx->y_off) + ctx->height > srcHeight)
            ctx->height = srcHeight - ctx->y_off;
    }
    if (ctx->width < 1 || ctx->height < 1) {
        av_log(s, AV_LOG_ERROR, "Invalid offset %s or size %s, aborting.\n", TextOrNull(ctx->capture_offset),
               TextOrNull(ctx->video_size));
        return AVERROR(EIO);
    }
    TScreenFormat format;
    ret = source->SetArea(s, ctx->x_off, ctx->y_off, ctx->width, ctx->height, &format);
    if (ret < 0)
        return ret;
    ctx->bpp = format.bitsPerPixel;
    ctx->pix_fmt = format.pixelFormat;
    const int64_t size = int64_t(format.bytesPerLine) * ctx->height;
    if (size > INT32_MAX) {
        av_log(s, AV_LOG_ERROR, "Invalid offset %s or size %s, aborting.\n", TextOrNull(ctx->capture_offset),
               TextOrNull(ctx->video_size));
        return AVERROR(EIO);
    }
    ctx->bmp_size = int32_t(size);
    ctx->source = source.release();
    return 0;
}

// ---------------------------------------------------------------------------
// Screen thread

int start_screen_thread(Tgdi_capture *ctx)
{
    auto *th = new TScreenThread();
    ctx->ScreenThread = th;
    th->thread = std::thread([ctx, th] { screen_thread_execute(ctx, th->terminated); });
    return 0;
}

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

void DrawCursor(Tgdi_capture *ctx, AVBufferRef *frame, TRowSpan *drawn, TDrawnCursor *drawing)
{
    if (drawn)
        *drawn = {};
    if (drawing)
        drawing->drawn = false;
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
    int x = cur.x - cur.image.xhot;
    int y = cur.y - cur.image.yhot;
    if (ctx->window_handle != 0) {
        TRect r;
        code = ctx->source->WindowRect(&r);
        if (code == 0) {
            x -= r.Left;
            y -= r.Top;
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
    dc.stride = ctx->height > 0 ? ctx->bmp_size / ctx->height : 0;
    dc.bitsPerPixel = ctx->bpp;
    dc.rgb555 = ctx->pix_fmt == AV_PIX_FMT_RGB555LE;
    // The pixel format was chosen from the screen's colour masks.
    dc.redFirst = ctx->pix_fmt == AV_PIX_FMT_RGB24 || ctx->pix_fmt == AV_PIX_FMT_RGB0 ||
                  ctx->pix_fmt == AV_PIX_FMT_RGBA;
    const TCursorImage *drew = nullptr;
    dc.drew = &drew;
    if (!DrawIconRoutine(dc, x, y, cur.image)) {
        StoreFlag(ctx->cursor, 0);
        if (!LoadFlag(ctx->Stoped))
            av_log(s, AV_LOG_ERROR, "Could not draw the mouse pointer.\n");
    } else if (drawn) {
        // The picture drawn may be a button picture in place of the pointer's.
        *drawn = {std::max(0, y), std::min(ctx->height, y + TallestCursorPicture(cur.image))};
    }
    if (drawing && drew) {
        drawing->drawn = true;
        drawing->x = x;
        drawing->y = y;
        drawing->picture = *drew;
    }
}

namespace {

// Ends the device with err after a producer failure.
void FailDevice(Tgdi_capture *ctx, int err)
{
    StoreFlag(ctx->error, err);
    StoreFlag(ctx->Stoped, 1);
}

}  // namespace

void screen_thread_execute(Tgdi_capture *ctx, const std::atomic<bool> &terminated)
{
    AVFormatContext *s = ctx->s;
    // The rows the cursor covers in the last frame queued; whether that frame
    // went out, so that the next one may name its changes against it.
    TRowSpan lastCursor;
    TDrawnCursor lastDrawing;
    bool lastQueued = false;
    const double period = double(ctx->requested_framerate.den) / ctx->requested_framerate.num;
    // At least 1 µs: rates beyond a million a second must not divide by zero.
    const int64_t periodUs = std::max<int64_t>(1, std::llround(period * 1000000.0));
    while (!terminated && !LoadFlag(ctx->Started))
        capture_sleep_us(ctx, 10000);

    while (!terminated && !LoadFlag(ctx->Stoped)) {
        if (ctx->pauses->Observe()) {
            capture_sleep_us(ctx, 10000);
            continue;
        }
        if (LoadFlag(ctx->time_start) != 0) {
            for (;;) {
                int64_t delay = std::llround(double(ctx->time_frame) * period - double(capture_now(ctx)));
                if (delay > 0) {
                    // Sleeping to the microsecond rather than in whole
                    // milliseconds spares spinning through the last one.
                    capture_sleep_us(ctx, delay);
                    if (terminated || LoadFlag(ctx->Stoped))
                        break;
                    continue;
                }
                int32_t lost = int32_t((-delay) / periodUs);
                if (lost > 0) {
                    ctx->time_frame += int64_t(lost) * 1000000;
                    av_log(s, AV_LOG_INFO,
                           "We lost %d frames. It might be caused by paused or bad performance or frame rate is "
                           "too high.\n",
                           lost);
                }
                ctx->time_frame += 1000000;
                break;
            }
            if (terminated || LoadFlag(ctx->Stoped))
                break;
            // A pause that began while waiting for the slot takes this frame
            // already; grabbing it would make the pause one frame short.
            if (ctx->pauses->Observe())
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
            if (!LoadFlag(ctx->Stoped)) {
                FailDevice(ctx, ret == AVERROR(ENOMEM) ? ret : AVERROR(EIO));
                av_log(s, AV_LOG_ERROR, "Failed to capture image: %s() error %li\n", call, syserr);
            }
            break;
        }
        int64_t pts;
        int64_t now = capture_now(ctx);
        if (LoadFlag(ctx->time_start) == 0) {
            StoreFlag(ctx->time_start, now);
            ctx->time_frame = std::llround(double(now) * ctx->requested_framerate.num / ctx->requested_framerate.den);
            pts = 0;
        } else {
            const int64_t start = LoadFlag(ctx->time_start);
            pts = now - start - ctx->pauses->PausedWithin(start, now);
        }
        TRowSpans changed;
        const bool knowsChanges = ctx->source->ChangedRows(&changed) && lastQueued;
        TRowSpan cursorRows;
        TDrawnCursor drawing;
        if (LoadFlag(ctx->cursor))
            DrawCursor(ctx, frame, &cursorRows, &drawing);
        if (cursorRows.Top < cursorRows.Bottom)
            ctx->source->DrewOver(frame, cursorRows.Top, cursorRows.Bottom);
        // The cursor leaves its last place and takes its new one, unless it
        // is the same picture in the same place.
        if (!(drawing == lastDrawing)) {
            changed.Add(lastCursor.Top, lastCursor.Bottom);
            changed.Add(cursorRows.Top, cursorRows.Bottom);
        }
        lastCursor = cursorRows;
        lastDrawing = std::move(drawing);
        lastQueued = false;

        TPacketQueue::Access q = ctx->queue->Lock();
        if (terminated || LoadFlag(ctx->Stoped)) {
            av_buffer_unref(&frame);
            break;
        }
        if (buffer_too_full(s, *q)) {
            av_buffer_unref(&frame);
            continue;
        }
        kav::PacketPtr pkt = TPacketQueue::NewPacket(s);
        if (!pkt) {
            av_buffer_unref(&frame);
            FailDevice(ctx, AVERROR(ENOMEM));
            break;
        }
        // The grabbed buffer becomes the packet's data as it is.
        pkt->buf = frame;
        pkt->data = frame->data;
        pkt->size = ctx->bmp_size;
        pkt->stream_index = ctx->screen_st_idx;
        pkt->pts = pts;
        // Without the mark the whole picture counts as changed, which is
        // never wrong.
        if (knowsChanges)
            kav::SetChangedRows(pkt.get(), changed);
        TPacketQueue::Append(q, std::move(pkt));
        lastQueued = true;
    }
}
