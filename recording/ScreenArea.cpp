/*
 * Converts between the recording layer's points and rectangles and the platform layer's, and
 * passes the screen queries on. Monitor geometry goes in as a TLogicalScreen, is scaled by the
 * platform functions, and comes back as a TScreenPoint or TScreenArea. Nothing is kept between
 * calls.
 */
#include "recording/ScreenArea.h"

#include "platform/RootWindow.h"
#include "platform/ScreenGeometry.h"
#include "platform/WindowGeometry.h"

namespace {

TRect ToRect(const TScreenArea &area)
{
    return {area.Left, area.Top, area.Right, area.Bottom};
}

TScreenArea ToScreenArea(const TRect &rect)
{
    return {rect.Left, rect.Top, rect.Right, rect.Bottom};
}

TLogicalScreen ToLogicalScreen(const TMonitor &monitor)
{
    return {ToRect(monitor.Logical), monitor.Scale};
}

}  // namespace

TScreenPoint MonitorToRoot(const TMonitor &monitor, double x, double y)
{
    const TPoint p = LogicalToRoot(ToLogicalScreen(monitor), x, y);
    return {p.X, p.Y};
}

TScreenArea MonitorRootArea(const TMonitor &monitor)
{
    return ToScreenArea(ScreenRootRect(ToLogicalScreen(monitor)));
}

TScreenArea PrimaryMonitorArea(const std::vector<TMonitor> &monitors, int primary)
{
    std::vector<TLogicalScreen> screens;
    for (const TMonitor &m : monitors)
        screens.push_back(ToLogicalScreen(m));
    // The root window's rectangle is read afresh on each call, so the cut follows the root's
    // current size.
    return ToScreenArea(PrimaryRootRect(screens, primary, RootWindowRect()));
}

bool TakeRootPicture(std::vector<uint32_t> &pixels, TScreenArea *area)
{
    TRect root;
    // On failure *area stays untouched; pixels may not, as the platform call gets it directly.
    if (!GrabRootPicture(pixels, &root))
        return false;
    *area = ToScreenArea(root);
    return true;
}

std::optional<TScreenArea> WindowAreaAt(TScreenPoint point, const std::vector<unsigned long> &leaveOut)
{
    std::optional<unsigned long> w = FindWindowAtPoint(point.X, point.Y, leaveOut);
    TRect r;
    // The window found may be gone before its rectangle is read, so both steps can end in none.
    if (!w || !GetWindowRect(*w, r))
        return std::nullopt;
    return ToScreenArea(r);
}
