// Helpers for the border window and mouse-picture tests: a connection to the
// test X server with painted windows and screen reads, the check of a ring
// window, the search for border windows, and held mouse buttons (XTest).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// Every test of an executable that links this file runs on an X server of
// its own (a private Xvfb, 1920 x 1080 x 24, started before the first test
// and stopped after the last), since the tests paint the screen, read its
// pixels and hold mouse buttons, which would disturb tests running beside
// them on a shared display and be disturbed by them. Without Xvfb the tests
// use $DISPLAY as it is.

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
    // The border window (found by its name) whose top-left corner is at
    // (x, y) now, or 0.
    Window BorderWindowAt(int x, int y);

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
