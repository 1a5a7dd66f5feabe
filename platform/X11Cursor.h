// The mouse cursor on X11: its picture and position (XFixes), the state of
// the mouse buttons, and the routine that draws a cursor picture into a frame.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

// A cursor picture: premultiplied ARGB pixels (0xAARRGGBB), row by row, with
// its hot spot.
struct TCursorImage {
    int width = 0, height = 0;
    int xhot = 0, yhot = 0;
    std::vector<uint32_t> argb;
    bool operator==(const TCursorImage &) const = default;
};

// The current cursor of the server: its picture and the pointer position in
// root coordinates.
struct TCursorState {
    TCursorImage image;
    int x = 0, y = 0;  // pointer position (the hot spot's place on the screen)
    bool showing = false;
};

// Reads the current cursor through XFixes. Returns 0, or -1 when the server
// has no XFixes extension, or the X error code of the failed request.
// Not thread-safe for one connection (use it on the thread that owns dpy).
int X11GetCursor(Display *dpy, TCursorState *out);

// Mouse buttons held now (XQueryPointer's mask on the calling thread's own
// connection). Thread-safe.
struct TMouseButtons {
    bool left = false, middle = false, right = false;
};
TMouseButtons X11PointerButtons();

// A frame to draw into: height rows of stride bytes. bitsPerPixel 32 (B, G, R,
// X bytes), 24 (B, G, R) or 16 (5-6-5 or, with rgb555, 5-5-5 little-endian).
struct TIconTarget {
    uint8_t *data = nullptr;
    int width = 0, height = 0;
    int stride = 0;
    int bitsPerPixel = 32;
    bool rgb555 = false;
    // 24 and 32 bits: red in the first byte of a pixel (the screen's red
    // mask is its lowest byte), else blue.
    bool redFirst = false;
    // Where a drawing routine notes the picture it drew (when given): a
    // substitute may draw another picture than the one it was handed.
    const TCursorImage **drew = nullptr;
};

// Draws icon with its top-left corner at (x, y) of the frame, blended by its
// alpha; the parts outside the frame are left out. Returns false when nothing
// can be drawn (no pixels, a depth it cannot draw into). Thread-safe.
bool DrawIcon(const TIconTarget &dc, int x, int y, const TCursorImage &icon);

// The routine the capture device draws cursors with; DrawIcon unless the
// program puts a substitute in its place at start-up (before any capture).
using TDrawIconRoutine = bool (*)(const TIconTarget &dc, int x, int y, const TCursorImage &icon);
extern TDrawIconRoutine DrawIconRoutine;
