// The conversion between the toolkit's logical monitor geometry and root
// pixels, over a table of monitor layouts.
#include <gtest/gtest.h>

#include "platform/ScreenGeometry.h"

namespace {

struct Layout {
    const char *name;
    std::vector<TLogicalScreen> screens;
    int primary;
    TRect root;
    TRect primaryRoot;  // expected
    // A logical point on monitor `on` (also beyond it) and its root pixel.
    int on;
    double x, y;
    TPoint rootPoint;
};

const Layout kLayouts[] = {
    {"scale 1", {{TRect::OfSize(0, 0, 1920, 1080), 1}}, 0, TRect::OfSize(0, 0, 1920, 1080),
     TRect::OfSize(0, 0, 1920, 1080), 0, 200, 150, {200, 150}},
    {"scale 1.25", {{TRect::OfSize(0, 0, 1536, 864), 1.25}}, 0, TRect::OfSize(0, 0, 1920, 1080),
     TRect::OfSize(0, 0, 1920, 1080), 0, 160, 120, {200, 150}},
    {"scale 1.5", {{TRect::OfSize(0, 0, 1280, 720), 1.5}}, 0, TRect::OfSize(0, 0, 1920, 1080),
     TRect::OfSize(0, 0, 1920, 1080), 0, 560, 420, {840, 630}},
    {"scale 1.5, fractional pixel", {{TRect::OfSize(0, 0, 1280, 720), 1.5}}, 0, TRect::OfSize(0, 0, 1920, 1080),
     TRect::OfSize(0, 0, 1920, 1080), 0, 133.3333, 100, {200, 150}},
    {"scale 2", {{TRect::OfSize(0, 0, 960, 540), 2}}, 0, TRect::OfSize(0, 0, 1920, 1080),
     TRect::OfSize(0, 0, 1920, 1080), 0, 100, 75, {200, 150}},
    {"size rounded past the screen", {{TRect::OfSize(0, 0, 911, 512), 1.5}}, 0, TRect::OfSize(0, 0, 1366, 768),
     TRect::OfSize(0, 0, 1366, 768), 0, 910, 500, {1365, 750}},
    {"primary right of another, scale 2",
     {{TRect::OfSize(0, 0, 1280, 1024), 1}, {TRect::OfSize(1280, 0, 960, 540), 2}}, 1,
     TRect::OfSize(0, 0, 3200, 1080), TRect::OfSize(1280, 0, 1920, 1080), 1, 1380, 75, {1480, 150}},
    {"primary below another, scale 1.5",
     {{TRect::OfSize(0, 0, 1920, 1080), 1}, {TRect::OfSize(0, 1080, 1280, 720), 1.5}}, 1,
     TRect::OfSize(0, 0, 1920, 2160), TRect::OfSize(0, 1080, 1920, 1080), 1, 100, 1180, {150, 1230}},
    {"no primary marked: the first",
     {{TRect::OfSize(1920, 0, 1280, 720), 1.5}, {TRect::OfSize(0, 0, 1920, 1080), 1}}, -1,
     TRect::OfSize(0, 0, 3840, 1080), TRect::OfSize(1920, 0, 1920, 1080), 1, 50, 60, {50, 60}},
    // A drag that leaves a scale-2 monitor for a scale-1 one to its right:
    // the toolkit keeps reporting in the first monitor's terms.
    {"two scales, beyond the monitor",
     {{TRect::OfSize(0, 0, 960, 540), 2}, {TRect::OfSize(1920, 0, 1280, 1024), 1}}, 0,
     TRect::OfSize(0, 0, 3200, 1080), TRect::OfSize(0, 0, 1920, 1080), 0, 1000, 100, {2000, 200}},
};

void PrintTo(const Layout &l, std::ostream *os)
{
    *os << l.name;
}

class ScreenGeometry : public ::testing::TestWithParam<Layout> {};

TEST_P(ScreenGeometry, PrimaryRectangleAndPointsInRootPixels)
{
    const Layout &l = GetParam();
    EXPECT_EQ(PrimaryRootRect(l.screens, l.primary, l.root), l.primaryRoot);
    const TLogicalScreen &on = l.screens[size_t(l.on)];
    EXPECT_EQ(LogicalToRoot(on, l.x, l.y), l.rootPoint);
    // And back: within half a root pixel of where it came from.
    double x = 0, y = 0;
    RootToLogical(on, l.rootPoint, x, y);
    EXPECT_NEAR(x, l.x, 0.5 / on.Scale);
    EXPECT_NEAR(y, l.y, 0.5 / on.Scale);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScreenGeometry, ::testing::ValuesIn(kLayouts));

TEST(ScreenGeometryRect, IntersectionAndEmptiness)
{
    const TRect screen = TRect::OfSize(0, 0, 1920, 1080);
    EXPECT_EQ(Intersect(TRect::OfSize(1800, -20, 640, 480), screen), (TRect{1800, 0, 1920, 460}));
    EXPECT_TRUE(Intersect(TRect::OfSize(1920, 0, 10, 10), screen).Empty());
    EXPECT_EQ(PrimaryRootRect({}, 0, screen), screen);  // no monitors: the root
}

}  // namespace
