// Points and rectangles of the screen in X root pixels, as the windows hand
// them to a recording; the conversion from the toolkit's logical monitor
// geometry to them (see platform/ScreenGeometry.h for how the toolkit
// scales); the root window's picture and the window under a point. The
// platform layer keeps types of its own; these are converted to them in
// recording/ScreenArea.cpp, so the windows see no platform header.
//
// Thread-safe: the queries use the calling thread's own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct TScreenPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TScreenPoint &) const = default;
};

// Left and Top are the first pixel; Right and Bottom one past the last.
struct TScreenArea {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    static TScreenArea OfSize(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        return {x, y, x + width, y + height};
    }
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TScreenArea &) const = default;
};

// One monitor as the toolkit shows it: its logical rectangle, whose top-left
// corner is also its top-left corner in root pixels, and its factor from
// logical to root pixels.
struct TMonitor {
    TScreenArea Logical;
    double Scale = 1.0;
};

// A point in the logical coordinates of one monitor (also beyond it, as
// during a drag), in root pixels.
TScreenPoint MonitorToRoot(const TMonitor &monitor, double x, double y);
// The monitor's rectangle in root pixels.
TScreenArea MonitorRootArea(const TMonitor &monitor);
// The primary monitor's rectangle in root pixels, cut to the root window:
// monitors[primary], or the first monitor when primary is out of range; the
// root window's rectangle when there is none.
TScreenArea PrimaryMonitorArea(const std::vector<TMonitor> &monitors, int primary);

// What the root window shows now, one 0xffRRGGBB word per pixel, row by row,
// the size of *area (the root's rectangle). False when it cannot be read.
bool TakeRootPicture(std::vector<uint32_t> &pixels, TScreenArea *area);
// The outer rectangle of the highest top-level window under a root point,
// none of leaveOut (X window ids, the asker's own windows); none when there
// is no such window or it cannot be read. Wayland desktops do not tell.
std::optional<TScreenArea> WindowAreaAt(TScreenPoint point, const std::vector<unsigned long> &leaveOut);
