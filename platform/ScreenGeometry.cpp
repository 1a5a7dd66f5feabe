/*
 * Converts by scaling only the distance from a monitor's top-left corner, which stays fixed. The
 * monitor rectangles take their far corner from LogicalToRoot, so they round just as points do.
 */
#include "platform/ScreenGeometry.h"

#include <algorithm>
#include <cmath>

TRect Intersect(const TRect &a, const TRect &b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
    return r.Empty() ? TRect{} : r;
}

TPoint LogicalToRoot(const TLogicalScreen &screen, double x, double y)
{
    const double ox = screen.Logical.Left, oy = screen.Logical.Top;
    // With Left 1920 and Scale 1.5, x = 2020 gives 1920 + 100 * 1.5 = 2070.
    return {int32_t(std::lround(ox + (x - ox) * screen.Scale)), int32_t(std::lround(oy + (y - oy) * screen.Scale))};
}

void RootToLogical(const TLogicalScreen &screen, TPoint root, double &x, double &y)
{
    const double ox = screen.Logical.Left, oy = screen.Logical.Top;
    x = ox + (root.X - ox) / screen.Scale;
    y = oy + (root.Y - oy) / screen.Scale;
}

TRect ScreenRootRect(const TLogicalScreen &screen, const TRect &root)
{
    const TPoint end = LogicalToRoot(screen, screen.Logical.Right, screen.Logical.Bottom);
    TRect r{screen.Logical.Left, screen.Logical.Top, end.X, end.Y};
    // An empty root means no limit, so it must not reach Intersect, which would return an empty
    // rectangle.
    return root.Empty() ? r : Intersect(r, root);
}

TRect PrimaryRootRect(const std::vector<TLogicalScreen> &screens, int primary, const TRect &root)
{
    if (screens.empty())
        return root;
    const size_t index = primary >= 0 && size_t(primary) < screens.size() ? size_t(primary) : 0;
    return ScreenRootRect(screens[index], root);
}
