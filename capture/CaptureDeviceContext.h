// The private context of the capture device and the pieces its parts share:
// the packet queue, the screen thread and the clock. Open, read and close
// are in CaptureDevice.cpp, the screen thread in CaptureDeviceScreen.cpp, the
// screen sources in ScreenSource.h, the sound side in CaptureDeviceSound.cpp,
// pausing in CapturePause.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/CapturePause.h"
#include "capture/ScreenSource.h"
#include "encoder/AvPtr.h"
#include "platform/Guarded.h"
#include "platform/X11Cursor.h"

// Monotonic microseconds and sleeping. The device uses the real clock unless
// a test puts its own in the context before the screen thread runs.
struct TCaptureClock {
    int64_t (*now)(void *opaque) = nullptr;
    void (*sleep_us)(void *opaque, int64_t us) = nullptr;
    void *opaque = nullptr;
};

// The queued packets, oldest first, their byte count and the manual-reset
// event; the packets still queued go with it.
struct TPacketQueueState {
    std::deque<kav::PacketPtr> packets;
    int64_t curbufsize = 0;  // bytes of packet data queued
    bool event = false;      // set by producers, reset by the consumer

    // Takes the oldest packet out, or returns null; resets the event either
    // way.
    kav::PacketPtr TakeHead();
};

// The packet queue, reached only through Lock(). Thread-safe.
class TPacketQueue : public TGuarded<TPacketQueueState> {
public:
    using State = TPacketQueueState;
    // Appends a filled packet and sets the event.
    static void Append(Access &q, kav::PacketPtr pkt);
    // A new empty packet, or null (and a log line on s) when there is no
    // memory for one.
    static kav::PacketPtr NewPacket(AVFormatContext *s);
    // Waits until the event is set, at most timeout. True when it is set.
    bool WaitEvent(std::chrono::milliseconds timeout);
};

// The screen thread: runs screen_thread_execute until asked to end.
struct TScreenThread {
    std::atomic<bool> terminated{false};
    std::thread thread;
};

// Bits of the capture_flags option, for its option table and its parser.
enum TCaptureFlag : int32_t {
    kCaptureShowFrame = 1,   // the border ring around the area
    kCaptureClient = 2,      // a window's client area rather than its frame
    kCaptureCursor = 4,      // the cursor drawn into frames
    kCaptureCheckBound = 8,  // the size cut to the source
};

// The device's private context. The engine allocates it zeroed, stores the
// option class in its first member and sets the options before the open
// callback runs; it frees it after the close callback. Flags that threads
// share without the lock (Started, Stoped, error, cursor, time_start) are
// reached through LoadFlag/StoreFlag.
struct Tgdi_capture {
    const AVClass *class_;
    int32_t Started;     // 1 from the first read on
    int64_t time_start;  // monotonic µs of the first frame (first sound without video)
    int32_t Stoped;      // 1 once stopping or failed
    int32_t error;       // negative code that reads return once Stoped
    int64_t Paused;      // address of the caller's std::atomic<int32_t> pause flag; 0 none
    TPauseRecord *pauses;  // the paused spans, made by the open from Paused
    TPacketQueue *queue; // queued packets, their byte count and the event
    int32_t screen;      // 1: the input name has a video part
    int32_t screen_st_idx;
    int32_t window_handle;  // X window id; 0 the whole screen
    TScreenSource *source;  // where frames come from; owned
    AVRational requested_framerate;
    int64_t time_frame;  // pacing counter, in millionths of a frame period
    int32_t x_off, y_off;
    int32_t cursor;      // 1: draw the cursor; cleared for good when drawing fails
    int32_t bmp_size;    // bytes of one frame
    int32_t width, height;
    int32_t bpp;
    int32_t client;
    int32_t capture_flags;
    char *capture_offset;
    char *video_size;
    int32_t requested_width, requested_height;
    char *framerate_str;
    int32_t pix_fmt;     // enum AVPixelFormat
    int32_t show_frame;
    void *FrameForm;     // the border window, when shown
    TScreenThread *ScreenThread;
    uint32_t video_frame_num;  // drop tests made
    int32_t check_bound;
    // Sound side.
    int32_t wave;        // 1: the input name has an audio part
    int32_t wave_st_idx;
    uint32_t device;     // sound input number; 0xFFFFFFFF the default input
    char device_name[256];  // the sound input's source name; empty: by number
    int32_t sample_rate;
    int32_t channels;
    int32_t sample_format;  // bits per sample
    int32_t sample_fmt;     // enum AVSampleFormat
    int32_t wave_codec_id;  // enum AVCodecID
    int32_t wave_bufsize;
    void *WaveHandle;  // the open sound inputs, owned by the sound side
    // The source name of a second sound input mixed with the first; empty
    // or null: one input.
    char *mix_device;
    char *sample_fmt_str;
    int64_t TotalPauseTime;  // paused time the sound side took out of its last packet
    AVFormatContext *s;
    const TCaptureClock *clock;  // null: the real clock
    // Wayland: the PipeWire remote of a ScreenCast portal session (the
    // caller's descriptor; -1 none) and the node of its picture. With one,
    // frames come from that stream instead of the X server.
    int32_t pipewire_fd;
    int64_t pipewire_node;
    // kStampsWallClock: packets are stamped in wall-clock µs, as cameras
    // stamp theirs, so that the two play together; wall_offset turns the
    // device's clock into the wall clock. Otherwise stamps start at 0.
    int32_t timestamps;
    int64_t wall_offset;
    // 1: fetch only the rows that changed where the X server reports damage;
    // 0: whole frames.
    int32_t damage;
};

enum TCaptureStamps : int32_t {
    kStampsFromStart = 0,
    kStampsWallClock = 1,
};

template <typename T> inline T LoadFlag(T &field)
{
    return std::atomic_ref<T>(field).load();
}
template <typename T> inline void StoreFlag(T &field, T value)
{
    std::atomic_ref<T>(field).store(value);
}

// Makes the context's pause record from Paused and the clock. Before the
// threads start.
void open_pause_record(Tgdi_capture *ctx);

// The clock of the context.
int64_t capture_now(Tgdi_capture *ctx);
void capture_sleep_us(Tgdi_capture *ctx, int64_t us);

// Screen side (CaptureDeviceScreen.cpp).
// Opens the screen source of the context's window and area with the
// device's opener, and takes over what it reports; logs its own errors.
int open_screen_source(AVFormatContext *s);
void screen_thread_execute(Tgdi_capture *ctx, const std::atomic<bool> &terminated);
// Counts one drop test and tells whether the frame must be dropped at this
// queue fill. Call with the queue locked.
bool buffer_too_full(AVFormatContext *s, const TPacketQueue::State &queue);
// What a cursor drawing put into a frame: the picture and its place.
struct TDrawnCursor {
    bool drawn = false;
    int x = 0, y = 0;
    TCursorImage picture;
    bool operator==(const TDrawnCursor &) const = default;
};
// Draws the cursor into frame; *drawn (when given) receives the rows drawn
// over, empty when none, and *drawing (when given) what was drawn.
void DrawCursor(Tgdi_capture *ctx, AVBufferRef *frame, TRowSpan *drawn = nullptr, TDrawnCursor *drawing = nullptr);
int start_screen_thread(Tgdi_capture *ctx);
void stop_screen_thread(Tgdi_capture *ctx);

// Sound side (CaptureDeviceSound.cpp).
int check_audio_options(AVFormatContext *s);
// 0, AVERROR(ENODEV) when the sound input chosen by name is not there,
// kMixedInputFailed when the one to mix in is not there or would not open,
// or AVERROR(EIO).
int open_wave_input(Tgdi_capture *ctx);
int add_audio_stream(AVFormatContext *s);
// Stops and closes the sound input and frees its buffers; safe to call on a
// half-open context and twice.
void release_wave_input(Tgdi_capture *ctx);

// Border window hooks: the window that frames the captured area. Null
// routines: no window is shown.
struct TFrameFormHooks {
    void *(*create)(Tgdi_capture *ctx) = nullptr;
    void (*destroy)(void *form) = nullptr;
};
extern TFrameFormHooks FrameFormHooks;

// Stops and frees everything the context holds; safe on a half-open context
// and when called twice.
void gdi_capture_release(AVFormatContext *s);
int gdi_capture_read_header(AVFormatContext *s);
int gdi_capture_read_packet(AVFormatContext *s, AVPacket *pkt);
int gdi_capture_read_close(AVFormatContext *s);
