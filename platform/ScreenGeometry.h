// Rectangles in X root pixels, and the one conversion between the toolkit's
// logical screen geometry and them.
//
// Every capture coordinate is an X root pixel. The toolkit scales its
// geometry (Xft.dpi, QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, integer or
// fractional) per monitor: a monitor keeps its top-left corner, and distances
// from that corner shrink by the monitor's factor. Whatever comes from the
// toolkit goes through the functions below before it reaches a recording.
#pragma once

#include <cstdint>
#include <vector>

struct TPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TPoint &) const = default;
};

// Left and Top are the first pixel; Right and Bottom one past the last, so
// a rectangle of width x height at (x, y) is {x, y, x + width, y + height}.
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    static TRect OfSize(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        return {x, y, x + width, y + height};
    }
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect &) const = default;
};

// The part two rectangles share; an empty rectangle when they do not meet.
TRect Intersect(const TRect &a, const TRect &b);

// One monitor as the toolkit shows it: its logical rectangle, whose top-left
// corner is also its top-left corner in root pixels, and its factor from
// logical to root pixels.
struct TLogicalScreen {
    TRect Logical;
    double Scale = 1.0;
};

// A point given in the logical coordinates of one monitor (the monitor of
// the window that reported it, also when the point lies beyond that
// monitor, as during a drag), in root pixels.
TPoint LogicalToRoot(const TLogicalScreen &screen, double x, double y);
// A root point in that monitor's logical coordinates (the inverse).
void RootToLogical(const TLogicalScreen &screen, TPoint root, double &x, double &y);
// The monitor's rectangle in root pixels, cut to the root window's
// rectangle when one is given (a fractional factor can round a monitor's
// size one pixel past the screen's edge).
TRect ScreenRootRect(const TLogicalScreen &screen, const TRect &root = {});
// The rectangle of the primary monitor in root pixels: screens[primary], or
// the first monitor when primary is out of range; root when there is none.
TRect PrimaryRootRect(const std::vector<TLogicalScreen> &screens, int primary, const TRect &root);
