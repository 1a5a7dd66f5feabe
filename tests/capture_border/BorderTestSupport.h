// Helpers for the border window and mouse-picture tests: a connection to the
// test X server with painted windows and screen reads, the check of a ring
// window, the search for border windows, and held mouse buttons (XTest).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// Polls cond every few milliseconds for up to limit; true once it holds.
bool WaitFor(const std::function<bool()> &cond, std::chrono::milliseconds limit);

// A connection of the test's own. dpy is null without an X server.
class XScene {
public:
    XScene();
    ~XScene();
    XScene(const XScene &) = delete;
    XScene &operator=(const XScene &) = delete;

    // A mapped, raised window the window manager leaves alone, filled with
    // rgb (0xRRGGBB).
    Window Paint(int x, int y, int w, int h, unsigned long rgb);
    // The colour (0xRRGGBB) on the screen at (x, y).
    uint32_t ScreenPixel(int x, int y);
    XWindowAttributes Attributes(Window w);
    // True when w is the topmost child of the root.
    bool TopMost(Window w);
    // True when the server knows no window w.
    bool Gone(Window w);
    // The border windows that exist now (found by their name).
    std::vector<Window> BorderWindows();

    Display *dpy = nullptr;
};

// Checks (with gtest expectations) that w is a viewable, unmanaged window at
// (x, y) of width x height whose shape is the outer two pixels only.
void ExpectRing(XScene &scene, Window w, int x, int y, int width, int height);

// Holds mouse buttons (X numbers: 1 left, 2 middle, 3 right) down through
// XTest while it exists.
class HeldButtons {
public:
    HeldButtons(Display *dpy, std::vector<unsigned> buttons);
    ~HeldButtons();
    HeldButtons(const HeldButtons &) = delete;
    HeldButtons &operator=(const HeldButtons &) = delete;

private:
    Display *dpy_;
    std::vector<unsigned> buttons_;
};

// True when the server offers XTEST.
bool HaveXTest(Display *dpy);
