// What a journey test puts on the screen and sees on it: a clock drawn in a
// window (the time of the monotonic clock in big black and white blocks, so
// that each recorded picture tells when it was taken), the maps and unmaps
// of the program's windows as they happen, and key presses, clicks and drags
// made through XTest, each noting when it was made.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Milliseconds of the monotonic clock (the one av_gettime_relative reads and
// every process shares).
int64_t MonotonicMs();

// The clock: a window at (x, y) of kWidth x kHeight whose blocks show the
// milliseconds of the monotonic clock since Base(), kBits bits, redrawn in
// one copy every two milliseconds.
class ScreenClock {
public:
    static constexpr int kBlock = 32, kColumns = 6, kBits = 24;
    static constexpr int kMargin = 8;
    static constexpr int kWidth = kColumns * kBlock + 2 * kMargin;
    static constexpr int kHeight = (kBits / kColumns) * kBlock + 2 * kMargin;

    ScreenClock(const std::string &display, int x, int y);
    ~ScreenClock();
    bool Ready() const { return window_ != 0; }
    Window Id() const { return window_; }
    int64_t Base() const { return base_; }

    // The monotonic milliseconds a picture of the clock's blocks shows
    // (gray, the blocks' area of kColumns*kBlock x kBits/kColumns*kBlock at
    // its top left); -1 when a block is neither black nor white.
    static int64_t Read(const uint8_t *gray, int stride, int64_t base);

private:
    void Run();
    Display *dpy_ = nullptr;
    Window window_ = 0;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
    int64_t base_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The maps and unmaps of top-level windows on a display, with the moment the
// test saw each.
class MapWatch {
public:
    struct Event {
        int64_t ms;
        Window window;
        bool mapped;
    };
    explicit MapWatch(const std::string &display);
    ~MapWatch();
    bool Ready() const { return dpy_ != nullptr; }
    // The first map after `after` (ms) of a window not in `ignore`; waits up
    // to limitMs for it. ms is 0 when none came.
    Event FirstMapAfter(int64_t after, const std::vector<Window> &ignore, int limitMs);
    // The first unmap (or destruction) of w after `after`; 0 when none came
    // within limitMs.
    int64_t UnmapOf(Window w, int64_t after, int limitMs);

private:
    void Run();
    Display *dpy_ = nullptr;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Event> events_;  // guarded by lock_
    std::thread thread_;
};

// Input as the user gives it, through XTest; each returns the monotonic ms
// at which the last event of it went to the server.
class Input {
public:
    explicit Input(const std::string &display);
    ~Input();
    bool Ready() const { return dpy_ != nullptr; }
    // "alt+F1" and the like: modifiers pressed, the key pressed and released,
    // the modifiers released.
    int64_t Key(const std::string &combination);
    int64_t Click(int x, int y);
    int64_t Drag(int fromX, int fromY, int toX, int toY);

private:
    void Move(int x, int y);
    Display *dpy_ = nullptr;
};
