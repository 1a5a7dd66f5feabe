// A coloured ring on the screen: a top-level X window shaped (XShape) to a
// rectangular ring, kept above the other windows. The window manager never
// manages it (override-redirect), so it never takes the focus, has no
// decorations and no taskbar entry.
//
// The window lives on a connection of its own. That connection is used by
// one thread at a time: the creating thread until it hands the window over
// (for example to a thread that moves it), then that thread, and whoever
// destroys it once the other thread has ended. The class takes no lock.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "platform/X11Display.h"

class X11BorderWindow {
public:
    // Creates the ring, not yet shown: a window of width x height at (x, y)
    // in root coordinates whose visible part is the outer `ring` pixels,
    // filled with rgb (0xRRGGBB). Null when the server cannot be reached, has
    // no SHAPE extension (an unshaped window would cover the inside) or
    // refuses a request; *failedCall then names the step. Any thread.
    static std::unique_ptr<X11BorderWindow> Create(int x, int y, int width, int height, int ring, uint32_t rgb,
                                                   const char **failedCall);
    // Destroys the window (it is gone from the screen when this returns).
    ~X11BorderWindow();
    X11BorderWindow(const X11BorderWindow &) = delete;
    X11BorderWindow &operator=(const X11BorderWindow &) = delete;

    // The methods below are for the thread that uses the connection now
    // (not thread-safe).

    // Maps the window on top of the others; it is on the screen when this
    // returns. Returns 0 or the X error code.
    int Show();
    // Moves the window to (x, y) and puts it on top.
    void MoveAndRaise(int x, int y);
    // Puts the window on top of its siblings again.
    void Raise();
    // Fills the ring with rgb (0xRRGGBB).
    void SetColour(uint32_t rgb);
    // Asks the server to report when `window`, or the top-level window that
    // holds it, is moved or resized. Returns 0 or the X error code (the
    // window has gone).
    int WatchWindow(Window window);

    // What WaitForEvents saw.
    struct Events {
        bool covered = false;  // another window now lies over part of the ring
        bool moved = false;    // a watched window was moved or resized
    };
    // Waits at most timeoutMs until the server reports something or wakeFd
    // (when >= 0) becomes readable, then takes every event the server has
    // sent. Returns at once when the connection is lost.
    Events WaitForEvents(int timeoutMs, int wakeFd);
    // The position last given (the window's top-left corner).
    int Left() const { return left_; }
    int Top() const { return top_; }
    Window Id() const { return window_; }
    // The connection, for queries about other windows on the same thread.
    Display *display() const { return dpy_.get(); }

private:
    X11BorderWindow() = default;
    unsigned long PixelOf(uint32_t rgb);
    // Keeps the report of new windows stacked above the ring on while only
    // part of the ring lies on the screen (see WaitForEvents).
    void WatchStackingAtEdges();

    X11DisplayPtr dpy_;
    Window window_ = 0;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0, ring_ = 0;
    bool watchingStacking_ = false;
};
