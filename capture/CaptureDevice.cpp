// The capture device "gdicapture": format record, options, opening, reading
// and closing.
#include "capture/CaptureDevice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/time.h>
}

#include "capture/CaptureDeviceBorder.h"
#include "capture/CaptureDeviceContext.h"
#include "capture/CaptureDeviceSound.h"
#include "capture/CaptureNotices.h"
#include "encoder/InputFormat.h"

// The hooks may be null: without create no frame form is made, and without destroy
// gdi_capture_release merely drops its pointer.
TFrameFormHooks FrameFormHooks{CreateFrameForm, DestroyFrameForm};

// ---------------------------------------------------------------------------
// Packet queue

void TPacketQueue::Append(Access &q, kav::PacketPtr pkt)
{
    // The caller already holds the lock through q. The size is added before the move, which leaves
    // pkt empty, and the event is set under the same lock so that a waiting reader cannot miss it.
    State &st = *q;
    st.curbufsize += pkt->size;
    st.packets.push_back(std::move(pkt));
    st.event = true;
    q.NotifyAll();
}

// Returns null, after logging, when memory runs out; the caller has to check before filling the
// packet.
kav::PacketPtr TPacketQueue::NewPacket(AVFormatContext *s)
{
    kav::PacketPtr pkt = kav::MakePacket();
    if (!pkt)
        av_log(s, AV_LOG_ERROR, "av_packet_alloc() error\n");
    return pkt;
}

// Clears the event even when more packets remain. That loses nothing as long as the reader waits
// only after a take that came back empty, as gdi_capture_read_packet does. An empty queue gives
// null and leaves curbufsize alone.
kav::PacketPtr TPacketQueueState::TakeHead()
{
    event = false;
    if (packets.empty())
        return nullptr;
    kav::PacketPtr pkt = std::move(packets.front());
    packets.pop_front();
    curbufsize -= pkt->size;
    return pkt;
}

// Waits on the flag, not on the notification alone, so an append between an empty take and this
// call ends the wait at once. The flag stays set here; TakeHead clears it.
bool TPacketQueue::WaitEvent(std::chrono::milliseconds timeout)
{
    return Lock().WaitFor(timeout, [](const State &st) { return st.event; });
}

// ---------------------------------------------------------------------------
// Clock and pause record

namespace {

int64_t RealNow(void *)
{
    return av_gettime_relative();
}

// A wait that is already due or overdue gives up the processor once instead of sleeping.
void RealSleep(void *, int64_t us)
{
    if (us <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

const TCaptureClock kRealClock{RealNow, RealSleep, nullptr};

// Both capture_now and capture_sleep_us choose their clock here, so a clock set in the context
// replaces the time and the sleeping together.
const TCaptureClock &ClockOf(Tgdi_capture *ctx)
{
    return ctx->clock ? *ctx->clock : kRealClock;
}

}  // namespace

// Microseconds. The real clock counts from an arbitrary point and is not the time of day, which is
// why wall-clock stamps need wall_offset.
int64_t capture_now(Tgdi_capture *ctx)
{
    const TCaptureClock &c = ClockOf(ctx);
    return c.now(c.opaque);
}

void capture_sleep_us(Tgdi_capture *ctx, int64_t us)
{
    const TCaptureClock &c = ClockOf(ctx);
    c.sleep_us(c.opaque, us);
}

// Paused carries the address of an atomic flag as an integer, so the flag has to outlive the
// record; 0 becomes a null pointer. The record gets ctx for its clock callback and must therefore
// be deleted before the context goes. A record from an earlier call is deleted first.
void open_pause_record(Tgdi_capture *ctx)
{
    auto *flag = reinterpret_cast<const std::atomic<int32_t> *>(static_cast<intptr_t>(ctx->Paused));
    delete ctx->pauses;
    ctx->pauses = new TPauseRecord(
        flag, [](void *c) { return capture_now(static_cast<Tgdi_capture *>(c)); }, ctx);
}

// ---------------------------------------------------------------------------
// Input name and options

namespace {

const char *TextOrEmpty(const char *s)
{
    return s ? s : "";
}

// Decimal (or 0x hexadecimal, as X window ids are often written) signed
// 32-bit integer that fills the whole text.
bool ToInt32(const std::string &text, int32_t *out, std::string *why)
{
    const char *p = text.c_str();
    bool neg = false;
    // The sign comes before the 0x prefix, so "-0x10" is read as -16.
    if (*p == '-' || *p == '+')
        neg = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // An empty text, a lone sign and "0x" without digits all end here as invalid.
    bool ok = *p != '\0';
    int64_t v = 0;
    for (; ok && *p; p++) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else {
            ok = false;
            break;
        }
        v = v * base + d;
        // Stops at the first excess, so v cannot overflow its 64 bits however long the text is.
        // The bound is one above INT32_MAX because the sign is applied later: 2147483648 has to
        // pass here for "-2147483648" to be accepted.
        if (v > int64_t(INT32_MAX) + 1)
            ok = false;
    }
    if (neg)
        v = -v;
    // Without a minus sign 2147483648 is refused here. Hexadecimal gets no wrap-around either:
    // "0xFFFFFFFF" is out of range, not -1.
    if (ok && (v < INT32_MIN || v > INT32_MAX))
        ok = false;
    if (!ok) {
        *why = "'" + text + "' is not a valid integer value";
        return false;
    }
    *out = int32_t(v);
    return true;
}

// Turns the url into the screen and wave switches that decide which sources
// gdi_capture_read_header opens. "video=0x1400007:audio=-1" sets window_handle to 20971527 and
// device to 0xFFFFFFFF, with both switches on. The two parts may come in either order, and one
// alone is enough.
int parse_input_name(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    const std::string name = TextOrEmpty(s->url);
    std::string video, audio;
    bool hasVideo = false, hasAudio = false;
    int ret = 0;

    // Cuts at the first separator only, so whatever follows it belongs to the second part, further
    // separators included. Without a separator b and hasB keep their values.
    auto split = [&](const char *first, const char *sep, std::string *a, std::string *b, bool *hasB) {
        std::string rest = name.substr(std::strlen(first));
        size_t at = rest.find(sep);
        if (at == std::string::npos) {
            *a = rest;
        } else {
            *a = rest.substr(0, at);
            *b = rest.substr(at + std::strlen(sep));
            *hasB = true;
        }
    };
    if (name.rfind("video=", 0) == 0) {
        hasVideo = true;
        split("video=", ":audio=", &video, &audio, &hasAudio);
    } else if (name.rfind("audio=", 0) == 0) {
        hasAudio = true;
        split("audio=", ":video=", &audio, &video, &hasVideo);
    } else {
        ret = AVERROR(EINVAL);
    }
    if (ret == 0) {
        // A part that is named but left empty gets a default, so "video=" means "video=0" and
        // "audio=" means "audio=-1".
        if (hasVideo && video.empty())
            video = "0";
        if (hasAudio && audio.empty())
            audio = "-1";
        std::string why;
        int32_t value = 0;
        if (hasVideo) {
            if (ToInt32(video, &value, &why)) {
                ctx->window_handle = value;
                ctx->screen = 1;
            } else {
                av_log(s, AV_LOG_ERROR, "Failed to parse \"%s\": %s\n", name.c_str(), why.c_str());
                ret = AVERROR(EINVAL);
            }
        }
        // Digits that do not fit 32 bits fail as a number and are then taken as a source name. The
        // strict length test leaves room for the terminating zero; a name cut short could
        // otherwise match a different source.
        if (ret == 0 && hasAudio) {
            // A number is a position in the sound-input list; anything else
            // names the source itself.
            if (ToInt32(audio, &value, &why)) {
                ctx->device = uint32_t(value);
                ctx->wave = 1;
            } else if (audio.size() < sizeof ctx->device_name) {
                ctx->device = 0xFFFFFFFF;
                av_strlcpy(ctx->device_name, audio.c_str(), sizeof ctx->device_name);
                ctx->wave = 1;
            } else {
                av_log(s, AV_LOG_ERROR, "Failed to parse \"%s\": the sound input's name is too long\n", name.c_str());
                ret = AVERROR(EINVAL);
            }
        }
    }
    // Printed in addition to the more exact message above, and the only message when the url
    // starts with neither prefix.
    if (ret < 0)
        av_log(s, AV_LOG_ERROR, "Invalid input name, it should be \"video=<window or 0>:audio=<sound source>\"\n");
    return ret;
}

int parse_video_options(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    if (av_parse_video_rate(&ctx->requested_framerate, TextOrEmpty(ctx->framerate_str)) < 0) {
        av_log(s, AV_LOG_ERROR, "Could not parse framerate \"%s\".\n", TextOrEmpty(ctx->framerate_str));
        return AVERROR(EINVAL);
    }
    // Both parts must be positive: add_video_stream divides by den, and the rate is handed on as
    // the stream's frame rate.
    if (ctx->requested_framerate.num <= 0 || ctx->requested_framerate.den <= 0) {
        av_log(s, AV_LOG_ERROR, "Invalid frame rate \"%s\".\n", TextOrEmpty(ctx->framerate_str));
        return AVERROR(EINVAL);
    }
    // An unset or empty size leaves requested_width and requested_height as they were.
    if (ctx->video_size && ctx->video_size[0]) {
        int w = 0, h = 0;
        if (av_parse_video_size(&w, &h, ctx->video_size) < 0) {
            av_log(s, AV_LOG_ERROR, "Could not parse video size \"%s\".\n", ctx->video_size);
            return AVERROR(EINVAL);
        }
        if (w <= 0 || h <= 0) {
            av_log(s, AV_LOG_ERROR, "Invalid frame size \"%s\".\n", ctx->video_size);
            return AVERROR(EINVAL);
        }
        ctx->requested_width = w;
        ctx->requested_height = h;
    }
    if (ctx->capture_offset && ctx->capture_offset[0]) {
        const char *text = ctx->capture_offset;
        char *end = nullptr;
        // strtol reports overflow only through errno and never resets it, so it is zeroed before
        // each number. "-5,10" gives x_off -5 and y_off 10; "5" fails for want of the comma, and
        // "5,10x" because text is left over.
        errno = 0;
        long x = std::strtol(text, &end, 10);
        bool ok = errno == 0 && *end == ',' && x >= INT32_MIN && x <= INT32_MAX;
        long y = 0;
        if (ok) {
            errno = 0;
            y = std::strtol(end + 1, &end, 10);
            ok = errno == 0 && *end == '\0' && y >= INT32_MIN && y <= INT32_MAX;
        }
        if (!ok) {
            av_log(s, AV_LOG_ERROR, "Could not parse capture-offset \"%s\".\n", text);
            return AVERROR(EINVAL);
        }
        ctx->x_off = int32_t(x);
        ctx->y_off = int32_t(y);
    }
    // The flags only switch fields on; a clear bit leaves its field unchanged.
    const int32_t flags = ctx->capture_flags;
    if (flags & kCaptureShowFrame)
        ctx->show_frame = 1;
    if (flags & kCaptureClient)
        ctx->client = 1;
    if (flags & kCaptureCursor)
        ctx->cursor = 1;
    if (flags & kCaptureCheckBound)
        ctx->check_bound = 1;
    return 0;
}

// Runs after setup_screen_capture, since it copies the size, pixel format and byte count of a
// picture from the context into the stream.
int add_video_stream(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    AVStream *st = avformat_new_stream(s, nullptr);
    if (!st)
        return AVERROR(ENOMEM);
    st->id = 0;
    ctx->screen_st_idx = st->index;
    AVRational fr = ctx->requested_framerate;
    AVCodecParameters *par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->width = ctx->width;
    par->height = ctx->height;
    par->format = ctx->pix_fmt;
    // Bytes a picture times pictures a second times 8: a bmp_size of 8294400 at 30/1 gives
    // 1990656000 bits a second. Working in double keeps fractional rates such as 30000/1001 exact
    // enough to round once at the end.
    par->bit_rate = std::llround(double(ctx->bmp_size) * fr.num / fr.den * 8.0);
    s->bit_rate += par->bit_rate;
    st->r_frame_rate = fr;
    st->avg_frame_rate = fr;
    // The parameters set above describe raw pictures completely, so libavformat has nothing to
    // parse or to read ahead for.
    s->flags |= AVFMT_FLAG_NOPARSE;
    s->probesize = 0;
    // Stamps are in microseconds, the unit of capture_now. libavformat's default of 33 bits would
    // wrap after 8589934592 of them, about 2 hours 23 minutes, and could not hold wall-clock
    // stamps at all.
    st->pts_wrap_bits = 64;
    st->time_base = AVRational{1, 1000000};
    if (ctx->show_frame && FrameFormHooks.create)
        ctx->FrameForm = FrameFormHooks.create(ctx);
    av_log(s, AV_LOG_INFO, "ready for screen capturing %ix%ix%i at (%i,%i)\n", ctx->width, ctx->height,
           ctx->bpp, ctx->x_off, ctx->y_off);
    return 0;
}

// The thread is started only once the source is open. A failure of either step is cleaned up by
// gdi_capture_read_header, not here.
int setup_screen_capture(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    int ret = open_screen_source(s);
    if (ret < 0)
        return ret;
    return start_screen_thread(ctx);
}

void LogObjectCounts(AVFormatContext *s, Tgdi_capture *ctx)
{
    av_log(s, AV_LOG_DEBUG, "Count of SHM segments: %d, Count of X connections: %d\n",
           ctx->source ? ctx->source->SegmentCount() : 0, ctx->source ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Open, read, close

int gdi_capture_read_header(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    ctx->s = s;
    s->max_picture_buffer *= 10;
    // From here ret carries the first error: the opening steps are skipped once it is negative,
    // and the single exit at the end releases whatever was already made.
    int ret = parse_input_name(s);
    if (ret == 0) {
        // The nothrow form turns a failed allocation into an error code that takes the common
        // exit, where an exception would skip the release.
        ctx->queue = new (std::nothrow) TPacketQueue();
        if (!ctx->queue) {
            av_log(s, AV_LOG_ERROR, "Could not create Mutex.\n");
            ret = AVERROR(EIO);
        }
    }
    // The queue and the pause record are in place before the screen thread is started below.
    if (ret == 0)
        open_pause_record(ctx);
    // The distance from the capture clock to the time of day is measured once, so a later change
    // of the system clock does not make the stamps jump.
    if (ctx->timestamps == kStampsWallClock)
        ctx->wall_offset = av_gettime() - capture_now(ctx);
    if (ret == 0 && ctx->screen) {
        ret = parse_video_options(s);
        if (ret == 0)
            ret = setup_screen_capture(s);
        if (ret == 0)
            ret = add_video_stream(s);
    }
    // Sound is opened after the picture, so with both wanted the picture is the first stream.
    if (ret == 0 && ctx->wave) {
        ret = check_audio_options(s);
        if (ret == 0)
            ret = open_wave_input(ctx);
        if (ret == 0)
            ret = add_audio_stream(s);
    }
    if (ret < 0)
        gdi_capture_release(s);
    return ret;
}

int gdi_capture_read_packet(AVFormatContext *s, AVPacket *pkt)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    // Started is set by the first read, not by the opening, and only the first read logs the
    // counts.
    if (!LoadFlag(ctx->Started)) {
        StoreFlag(ctx->Started, 1);
        LogObjectCounts(s, ctx);
    }
    // A stored error takes precedence; a stop without one is reported as the ordinary end of the
    // file.
    auto stopped_result = [ctx] {
        int err = LoadFlag(ctx->error);
        return err < 0 ? err : AVERROR_EOF;
    };
    // Tested before the queue is looked at, so packets still queued when Stoped is set are not
    // delivered. A null queue, as after a release, is answered the same way.
    if (LoadFlag(ctx->Stoped) || !ctx->queue)
        return stopped_result();
    // The notice travels as stream metadata plus an event flag. The key holds one value, so a
    // second notice replaces one the reader has not yet fetched.
    auto tell = [s](TCaptureNotice notice) {
        if (notice != TCaptureNotice::NoNotice) {
            av_dict_set_int(&s->metadata, kInputNoticeCodeKey, static_cast<int>(notice), 0);
            s->event_flags |= AVFMT_EVENT_FLAG_METADATA_UPDATED;
        }
    };
    // Beside a camera there is no picture to pace the silence of a lost
    // sound input: the clock does, and the wait below is kept as short.
    const bool pacedByClock = ctx->wave && !ctx->screen && wave_outlives_loss(ctx);
    // Each pass tries the queue before it waits, so a packet that is already there is returned
    // without delay. Being woken with no packet to take just leads to another pass.
    for (;;) {
        int64_t waitUs = 1000000;
        if (pacedByClock)
            tell(fill_lost_sound_by_clock(ctx, &waitUs));
        // The lock is a temporary that ends with this initialiser, so the body runs with the queue
        // unlocked and does not hold up a thread that appends.
        if (kav::PacketPtr queued = ctx->queue->Lock()->TakeHead()) {
            av_packet_move_ref(pkt, queued.get());
            // Where the sound went away, silence keeps pace with the picture;
            // the loss is told once, and so is the sound's return.
            if (ctx->wave && ctx->screen && pkt->stream_index == ctx->screen_st_idx)
                tell(fill_lost_sound(ctx, pkt->pts));
            // Done after fill_lost_sound, which is thus given the stamp before the shift. With
            // time_start 100 and wall_offset 900, a pts of 40 becomes 1040. An unset dts is left
            // alone, because adding to the AV_NOPTS_VALUE marker would make it look like a real
            // stamp.
            if (ctx->timestamps == kStampsWallClock) {
                const int64_t shift = LoadFlag(ctx->time_start) + ctx->wall_offset;
                pkt->pts += shift;
                if (pkt->dts != AV_NOPTS_VALUE)
                    pkt->dts += shift;
            }
            return pkt->size;
        }
        // Reached only with an empty queue; a non-blocking reader gets any packet that is ready.
        if (s->flags & AVFMT_FLAG_NONBLOCK) {
            av_log(s, AV_LOG_DEBUG, "non-block, need read again\n");
            return AVERROR(EAGAIN);
        }
        // waitUs may have been shortened by fill_lost_sound_by_clock. It is rounded down to
        // milliseconds but kept at 1 or more: 500 would otherwise become 0 and the reader would
        // poll without pause. EAGAIN asks the caller to read again and does not end the recording.
        if (!ctx->queue->WaitEvent(std::chrono::milliseconds(std::max<int64_t>(1, waitUs / 1000)))) {
            av_log(s, AV_LOG_DEBUG, "wait timeout, need read again\n");
            return AVERROR(EAGAIN);
        }
        if (LoadFlag(ctx->Stoped))
            return stopped_result();
    }
}

int gdi_capture_read_close(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    // Logged before the release, which deletes the source the counts are taken from.
    LogObjectCounts(s, ctx);
    gdi_capture_release(s);
    return 0;
}

// Serves both the close and a failed opening, so it has to cope with a context that is only partly
// set up. The order matters: Stoped is set and the screen thread stopped before the source is
// deleted, and the queue goes only after both picture and sound are shut down. The pointers
// deleted here are set to null, so a close that follows a failed opening does not free them twice.
void gdi_capture_release(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    if (!ctx)
        return;
    StoreFlag(ctx->Stoped, 1);
    stop_screen_thread(ctx);
    delete ctx->source;
    ctx->source = nullptr;
    if (ctx->FrameForm) {
        if (FrameFormHooks.destroy)
            FrameFormHooks.destroy(ctx->FrameForm);
        ctx->FrameForm = nullptr;
    }
    release_wave_input(ctx);
    delete ctx->queue;  // frees the packets still queued
    ctx->queue = nullptr;
    delete ctx->pauses;
    ctx->pauses = nullptr;
    ctx->s = nullptr;
}

// ---------------------------------------------------------------------------
// Options and format record

#define OFFSET(x) offsetof(Tgdi_capture, x)
#define DEC AV_OPT_FLAG_DECODING_PARAM
// The table keeps one option to a line or two.
// clang-format off
static const AVOption gdi_capture_options[] = {
    {"video_size", "A string describing frame size, such as 640x480 or hd720.", OFFSET(video_size),
     AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, DEC, nullptr},
    {"framerate", "", OFFSET(framerate_str), AV_OPT_TYPE_STRING, {.str = "ntsc"}, 0, 0, DEC, nullptr},
    {"capture_offset", "%d,%d: offset on x and y against the final source window", OFFSET(capture_offset),
     AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, DEC, nullptr},
    {"capture_flags", "", OFFSET(capture_flags), AV_OPT_TYPE_FLAGS,
     {.i64 = kCaptureShowFrame | kCaptureClient | kCaptureCursor}, INT_MIN, INT_MAX, DEC, "capture_flags"},
    {"showframe", "show frame", 0, AV_OPT_TYPE_CONST, {.i64 = kCaptureShowFrame}, INT_MIN, INT_MAX, DEC,
     "capture_flags"},
    {"client", "capture client dc instead of window dc", 0, AV_OPT_TYPE_CONST, {.i64 = kCaptureClient}, INT_MIN,
     INT_MAX, DEC, "capture_flags"},
    {"cursor", "capture cursor", 0, AV_OPT_TYPE_CONST, {.i64 = kCaptureCursor}, INT_MIN, INT_MAX, DEC,
     "capture_flags"},
    {"checkbound", "check intput bound", 0, AV_OPT_TYPE_CONST, {.i64 = kCaptureCheckBound}, INT_MIN, INT_MAX, DEC,
     "capture_flags"},
    {"sample_rate", "set audio sampling rate (in Hz)", OFFSET(sample_rate), AV_OPT_TYPE_INT, {.i64 = 44100}, 0,
     INT_MAX, DEC, nullptr},
    {"channels", "set number of audio channels", OFFSET(channels), AV_OPT_TYPE_INT, {.i64 = 2}, 0, INT_MAX, DEC,
     nullptr},
    {"sample_fmt", "set sample format", OFFSET(sample_fmt_str), AV_OPT_TYPE_STRING, {.str = "s16"}, 0, 0, DEC,
     nullptr},
    // Buffers of about 23 ms at 44100 Hz stereo: the sound still in the
    // buffer being filled when a recording stops is lost, so the streams end
    // within that much of each other.
    {"wavebufsize", "size of one sound input buffer in bytes", OFFSET(wave_bufsize), AV_OPT_TYPE_INT, {.i64 = 4096}, 0, INT_MAX,
     DEC, nullptr},
    {"mix_audio", "source name of a second sound input, mixed with the first", OFFSET(mix_device),
     AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, DEC, nullptr},
    // The address of a std::atomic<int32_t>: a 64-bit integer.
    {"pause_pointer", "integer value of pause flag pointer", OFFSET(Paused), AV_OPT_TYPE_INT64, {.i64 = 0},
     double(INT64_MIN), double(INT64_MAX), DEC, nullptr},
    {"timestamps", "clock of the stamps: from_start (0 at the first frame) or wall_clock (as cameras stamp)",
     OFFSET(timestamps), AV_OPT_TYPE_INT, {.i64 = kStampsFromStart}, kStampsFromStart, kStampsWallClock, DEC,
     "timestamps"},
    {"from_start", "", 0, AV_OPT_TYPE_CONST, {.i64 = kStampsFromStart}, 0, 0, DEC, "timestamps"},
    {"wall_clock", "", 0, AV_OPT_TYPE_CONST, {.i64 = kStampsWallClock}, 0, 0, DEC, "timestamps"},
    {"pipewire_fd", "PipeWire remote of a screen-cast session; -1: the X server", OFFSET(pipewire_fd),
     AV_OPT_TYPE_INT, {.i64 = -1}, -1, INT_MAX, DEC, nullptr},
    {"pipewire_node", "PipeWire node of the screen-cast picture", OFFSET(pipewire_node), AV_OPT_TYPE_INT64,
     {.i64 = 0}, 0, double(UINT32_MAX), DEC, nullptr},
    // Where the X server reports damage: 1 fetches and converts only the rows that changed, 0 whole frames.
    {"damage", "grab only what changed", OFFSET(damage), AV_OPT_TYPE_BOOL, {.i64 = 1}, 0, 1, DEC, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_FLAGS, {.i64 = 0}, 0, 0, 0, nullptr},
};
// clang-format on
#undef OFFSET
#undef DEC

// Not const, because register_gdi_capture writes item_name.
static AVClass gdi_capture_class = [] {
    AVClass c{};
    c.class_name = "ScreenCaptureFormat";
    c.item_name = av_default_item_name;
    c.option = gdi_capture_options;
    c.version = LIBAVUTIL_VERSION_INT;
    c.category = AV_CLASS_CATEGORY_NA;
    return c;
}();

TInputFormat gdi_capture_format = [] {
    TInputFormat f;
    f.name = "gdicapture";
    f.long_name = "X11 or screen-cast picture and PulseAudio sound capture";
    f.flags = AVFMT_NOFILE;
    f.priv_class = &gdi_capture_class;
    // The caller allocates this many zeroed bytes, puts the class pointer at their start and
    // applies the option defaults, as the benchmark does. No constructor runs, so a field added to
    // Tgdi_capture has to be valid as plain zero bytes, and the class pointer has to stay its
    // first member.
    f.priv_data_size = int(sizeof(Tgdi_capture));
    f.read_header = gdi_capture_read_header;
    f.read_packet = gdi_capture_read_packet;
    f.read_close = gdi_capture_read_close;
    return f;
}();

// The record and its class are filled by initialisers at program start, so call this from main or
// later, not from another file's static initialiser. What is handed over is the address of the
// global record, not a copy.
void register_gdi_capture()
{
    gdi_capture_class.item_name = av_default_item_name;
    AddAdditionalInputFormat(&gdi_capture_format);
}
