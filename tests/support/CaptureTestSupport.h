// Helpers for the capture device's tests: a log recorder, a format context
// set up the way the engine sets up an input of an additional format, a fake
// clock, a fake screen source, and the pictures of a recording as a player
// decodes them.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "capture/CaptureDevice.h"
#include "capture/CaptureDeviceContext.h"

// The pictures of a recording of width x height as a player decodes them,
// in order, each as yuv420p planes with unpadded rows (a picture of another
// size or format is all zeros); the sizes of the packets go to packetSizes
// when it is given.
std::vector<std::vector<uint8_t>> DecodedPictures(const std::string &path, int width, int height,
                                                  std::vector<int> *packetSizes = nullptr);

// Records every av_log message while it exists.
class LogRecorder {
public:
    struct Line {
        int level;
        std::string text;
    };
    // Records messages up to maxLevel (and sets libav's level to it).
    explicit LogRecorder(int maxLevel = AV_LOG_DEBUG);
    ~LogRecorder();
    std::vector<Line> Lines() const;
    // Messages at exactly this level whose text contains part.
    int Count(int level, const std::string &part) const;
    bool Has(int level, const std::string &part) const { return Count(level, part) > 0; }
    std::string Dump() const;

private:
    static void Callback(void *avcl, int level, const char *fmt, va_list vl);
};

// An input of the device, opened as the engine opens one: context, private
// data with the option class, defaults, options, then the open callback.
// Destruction runs the close callback (also after a failed open) and frees
// everything.
class DeviceInput {
public:
    DeviceInput(const std::string &name, const std::map<std::string, std::string> &options = {},
                bool nonblock = false);
    ~DeviceInput();
    // Runs the open callback; returns its result.
    int Open();
    // Sets up the context without the open callback, for driving the queue
    // and the screen thread directly.
    void SetUpBare(int bmp_size);
    Tgdi_capture *ctx() const { return static_cast<Tgdi_capture *>(s->priv_data); }
    AVFormatContext *s = nullptr;
    int optionResult = 0;  // first failure of av_opt_set, or 0
};

// A clock that only moves when the device sleeps or when told to. Scheduled
// pause intervals set the pause flag as the clock passes them.
struct FakeClock {
    int64_t now = 1000000000;  // µs
    std::atomic<int32_t> pauseFlag{0};
    std::vector<std::pair<int64_t, int64_t>> pauses;  // [from, to) absolute µs
    TCaptureClock clock;
    FakeClock();
    void Advance(int64_t us);
};

// A screen source that makes frames of a fixed size instantly (or after a
// scripted delay on the fake clock).
class FakeSource : public TScreenSource {
public:
    FakeSource(FakeClock *clock, int size) : clock_(clock), size_(size) {}
    void Size(int32_t *width, int32_t *height) override;
    int SetArea(AVFormatContext *, int32_t, int32_t, int32_t, int32_t, TScreenFormat *format) override;
    int Grab(AVBufferRef **frame, const char **call, long *syserr) override;
    long GetCursor(TCursorState *cursor) override;
    long WindowRect(TRect *rect) override;
    int SegmentCount() override { return 0; }

    int grabs = 0;
    // Before grab number n (from 0), the clock advances by grabDelay(n) µs.
    std::function<int64_t(int)> grabDelay;
    // Grab number failAt fails (-1: never); grab number busyAt finds no
    // free frame buffer.
    int failAt = -1;
    int busyAt = -1;
    // From grab number stopAt on, the thread is asked to end (-1: never).
    int stopAt = -1;
    std::atomic<bool> *terminate = nullptr;
    TCursorState cursor;
    long cursorError = 0;
    long rectError = 0;
    TRect rect;

private:
    FakeClock *clock_;
    int size_;
};

// The packets queued now, head first (pts and size), without taking them.
std::vector<std::pair<int64_t, int>> QueuedPackets(Tgdi_capture *ctx);

// True when an X server is reachable.
bool HaveDisplay();
