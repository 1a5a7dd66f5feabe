// Top-level windows of the X display: which one lies under a point, and the
// outer rectangle of a window (window-manager frame included), in root
// coordinates. Right and Bottom are one past the last pixel, as a rectangle
// of width x height at Left, Top.
//
// Thread-safe: each call uses the calling thread's own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct TWindowRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The highest top-level window in the stacking order that is mapped, not
// maximised, none of leaveOut (nor the frame around one), and whose
// rectangle contains (x, y), all four edges included. None when there is no
// such window.
std::optional<unsigned long> FindWindowAtPoint(int32_t x, int32_t y, const std::vector<unsigned long> &leaveOut);

// The outer rectangle of a top-level window; false when it cannot be read.
bool GetWindowRect(unsigned long window, TWindowRect &rect);

// The top-level window (the child of the root) that holds the given window.
unsigned long TopLevelOf(unsigned long window);
