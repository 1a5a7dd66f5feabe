/*
 * Draws a millisecond counter as blocks in an X window, turns pictures of those blocks back into
 * times, logs windows appearing and vanishing, and sends input through XTest. All times come from
 * one steady clock, so they can be subtracted from each other directly. Each object opens its own
 * display connection, and the two with a thread leave that connection to the thread until the
 * destructor has joined it. The watcher must exist before the action whose windows are wanted, and
 * the time an input call returns can serve as the search's starting moment.
 */
#include "JourneyScreen.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>

#include <sstream>

int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ScreenClock::ScreenClock(const std::string &display, int x, int y)
{
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_)
        return;
    const int screen = DefaultScreen(dpy_);
    window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), x, y, kWidth, kHeight, 0,
                                  BlackPixel(dpy_, screen), WhitePixel(dpy_, screen));
    // Where it was put, also on a display with a window manager.
    XSetWindowAttributes unmanaged;
    unmanaged.override_redirect = True;
    // Set before the window is mapped, because a window manager decides about a window when it
    // asks to be mapped.
    XChangeWindowAttributes(dpy_, window_, CWOverrideRedirect, &unmanaged);
    XStoreName(dpy_, window_, "journey clock");
    pixmap_ = XCreatePixmap(dpy_, window_, kWidth, kHeight, DefaultDepth(dpy_, screen));
    gc_ = XCreateGC(dpy_, pixmap_, 0, nullptr);
    XMapRaised(dpy_, window_);
    XSync(dpy_, False);
    // Run() reads base_ without a lock, so it has to be set before the thread starts.
    base_ = MonotonicMs();
    thread_ = std::thread([this] { Run(); });
}

ScreenClock::~ScreenClock()
{
    stop_ = true;
    // Run() uses the connection until it returns, so the join comes before the close.
    if (thread_.joinable())
        thread_.join();
    if (dpy_)
        XCloseDisplay(dpy_);
}

void ScreenClock::Run()
{
    const int screen = DefaultScreen(dpy_);
    while (!stop_) {
        // Only the low kBits bits get drawn, so the shown value wraps after 2^24 ms, about 4.6
        // hours.
        const int64_t value = MonotonicMs() - base_;
        XSetForeground(dpy_, gc_, WhitePixel(dpy_, screen));
        XFillRectangle(dpy_, pixmap_, gc_, 0, 0, kWidth, kHeight);
        XSetForeground(dpy_, gc_, BlackPixel(dpy_, screen));
        // Bit 0 is the top left block and the bits run along the rows: bit 7 is column 1, row 1,
        // drawn at (8 + 32, 8 + 32) = (40, 40).
        for (int bit = 0; bit < kBits; ++bit) {
            if (value & (int64_t(1) << bit))
                continue;  // a set bit stays white
            XFillRectangle(dpy_, pixmap_, gc_, kMargin + (bit % kColumns) * kBlock,
                           kMargin + (bit / kColumns) * kBlock, kBlock, kBlock);
        }
        // One request: a grab never sees half of one time and half of the next.
        XCopyArea(dpy_, pixmap_, window_, gc_, 0, 0, kWidth, kHeight, 0, 0);
        XFlush(dpy_);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The picture must start past the margin, so bit 7 is sampled around (48, 48), not (56, 56). Each
// block is judged by the mean of 9 x 9 pixels.
int64_t ScreenClock::Read(const uint8_t *gray, int stride, int64_t base)
{
    int64_t value = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        // The middle of the block, away from its edges' compression noise.
        const int x = (bit % kColumns) * kBlock + kBlock / 2, y = (bit / kColumns) * kBlock + kBlock / 2;
        int sum = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
                sum += gray[(y + dy) * stride + x + dx];
        const int mean = sum / 81;
        // One undecided block rejects the whole reading, since a single wrong high bit would shift
        // the time by hours.
        if (mean > 80 && mean < 176)
            return -1;
        if (mean >= 176)
            value |= int64_t(1) << bit;
    }
    return base + value;
}

MapWatch::MapWatch(const std::string &display)
{
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_)
        return;
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    // The server has taken the event selection once this returns, so maps made after construction
    // are reported.
    XSync(dpy_, False);
    thread_ = std::thread([this] { Run(); });
}

MapWatch::~MapWatch()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (dpy_)
        XCloseDisplay(dpy_);
}

void MapWatch::Run()
{
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    while (!stop_) {
        // Xlib may already hold events it has read from the socket, which poll would not show, so
        // its queue is asked first. The 10 ms limit lets the loop notice stop_.
        if (!XPending(dpy_)) {
            ::poll(&p, 1, 10);
            continue;
        }
        XEvent e;
        XNextEvent(dpy_, &e);
        // Taken before waiting for the lock, so a search in progress does not make the event look
        // later.
        const int64_t now = MonotonicMs();
        std::lock_guard<std::mutex> g(lock_);
        if (e.type == MapNotify)
            events_.push_back({now, e.xmap.window, true});
        else if (e.type == UnmapNotify)
            events_.push_back({now, e.xunmap.window, false});
        else if (e.type == DestroyNotify)
            events_.push_back({now, e.xdestroywindow.window, false});
    }
}

// Events are kept, so a map that came before this call is still found. The list is searched at
// least once, even with a limit of 0.
MapWatch::Event MapWatch::FirstMapAfter(int64_t after, const std::vector<Window> &ignore, int limitMs)
{
    const int64_t until = MonotonicMs() + limitMs;
    do {
        {
            std::lock_guard<std::mutex> g(lock_);
            for (const Event &e : events_) {
                if (e.mapped && e.ms >= after &&
                    std::find(ignore.begin(), ignore.end(), e.window) == ignore.end())
                    return e;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (MonotonicMs() < until);
    return {0, 0, false};
}

// Passing the moment of the window's map as the start skips unmaps from an earlier showing.
int64_t MapWatch::UnmapOf(Window w, int64_t after, int limitMs)
{
    const int64_t until = MonotonicMs() + limitMs;
    do {
        {
            std::lock_guard<std::mutex> g(lock_);
            for (const Event &e : events_) {
                if (!e.mapped && e.window == w && e.ms >= after)
                    return e.ms;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (MonotonicMs() < until);
    return 0;
}

Input::Input(const std::string &display)
{
    dpy_ = XOpenDisplay(display.c_str());
}

Input::~Input()
{
    if (dpy_)
        XCloseDisplay(dpy_);
}

int64_t Input::Key(const std::string &combination)
{
    std::vector<KeyCode> keys;
    std::stringstream parts(combination);
    for (std::string part; std::getline(parts, part, '+');) {
        KeySym sym = part == "alt" ? XK_Alt_L : part == "ctrl" ? XK_Control_L : part == "shift" ? XK_Shift_L
                                                                                              : XStringToKeysym(part.c_str());
        keys.push_back(XKeysymToKeycode(dpy_, sym));
    }
    // Pressed in the order written and released in reverse: "alt+F1" gives Alt down, F1 down, F1
    // up, Alt up.
    for (KeyCode k : keys)
        XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
    // Waits until the server has processed the events, so the returned time is not before them.
    XSync(dpy_, False);
    return MonotonicMs();
}

void Input::Move(int x, int y)
{
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
    XSync(dpy_, False);
}

int64_t Input::Click(int x, int y)
{
    Move(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    return MonotonicMs();
}

int64_t Input::Drag(int fromX, int fromY, int toX, int toY)
{
    Move(fromX, fromY);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XSync(dpy_, False);
    for (int step = 1; step <= 4; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Multiplying before dividing makes the last step land exactly on the target: from 20 to
        // 660 the stops are 180, 340, 500 and 660.
        Move(fromX + (toX - fromX) * step / 4, fromY + (toY - fromY) * step / 4);
    }
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    return MonotonicMs();
}
