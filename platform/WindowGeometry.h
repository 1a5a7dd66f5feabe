// Windows of the X display and where they lie: which top-level window is
// under a point, the outer rectangle of a window (window-manager frame
// included) and the top-level window that holds a window, in root
// coordinates. The Xlib-level pieces the capture device uses
// (X11WindowRect, X11FrameOf) are declared in X11Screen.h and live in the
// same module.
//
// Thread-safe: each call uses the calling thread's own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ScreenGeometry.h"

// The highest top-level window in the stacking order that is mapped, not
// maximised, none of leaveOut (nor the frame around one), and whose
// rectangle contains (x, y), all four edges included. None when there is no
// such window.
std::optional<unsigned long> FindWindowAtPoint(int32_t x, int32_t y, const std::vector<unsigned long> &leaveOut);

// The outer rectangle of a top-level window; false when it cannot be read.
bool GetWindowRect(unsigned long window, TRect &rect);

// The top-level window (the child of the root) that holds the given window;
// 0 when there is none.
unsigned long TopLevelOf(unsigned long window);
