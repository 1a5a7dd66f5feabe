// The border window on its own, around a device context filled in by hand:
// geometry and ring shape, red until the first read and flashing after it,
// following a moved captured window, staying on top, gone once destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "BorderTestSupport.h"
#include "capture/CaptureDeviceBorder.h"
#include "capture/CaptureDeviceContext.h"
#include "platform/X11BorderWindow.h"

namespace {

using namespace std::chrono_literals;

// A device context capturing width x height at the offset of window (0: the
// screen), as the open leaves it.
Tgdi_capture Area(int x_off, int y_off, int width, int height, Window window = 0)
{
    Tgdi_capture ctx{};
    ctx.window_handle = int32_t(window);
    ctx.client = 1;
    ctx.x_off = x_off;
    ctx.y_off = y_off;
    ctx.width = width;
    ctx.height = height;
    return ctx;
}

class BorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!scene.dpy)
            GTEST_SKIP() << "no X server";
    }
    XScene scene;
};

TEST_F(BorderTest, RingJustOutsideTheCapturedArea)
{
    struct Case {
        int x_off, y_off, width, height;
        int left, top;  // expected window corner
    };
    const Case cases[] = {
        {100, 50, 640, 480, 98, 48},
        {0, 0, 1920, 1080, -2, -2},  // whole screen: the ring lies outside its edges
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Tgdi_capture ctx = Area(c.x_off, c.y_off, c.width, c.height);
        std::unique_ptr<TFrameForm> form = TFrameForm::Create(&ctx);
        ASSERT_TRUE(form);
        Window w = form->WindowId();
        ExpectRing(scene, w, c.left, c.top, c.width + 4, c.height + 4);
        form.reset();
        EXPECT_TRUE(scene.Gone(w));
    }
}

TEST_F(BorderTest, RedUntilTheFirstReadThenFlashing)
{
    scene.Paint(0, 0, 400, 300, 0x00FF00);
    Tgdi_capture ctx = Area(100, 100, 120, 80);
    auto form = TFrameForm::Create(&ctx);
    ASSERT_TRUE(form);
    auto ring = [&] { return scene.ScreenPixel(98, 98); };
    EXPECT_EQ(ring(), 0xFF0000u);
    EXPECT_EQ(scene.ScreenPixel(101, 101), 0x00FF00u);  // the inside shows what lies below
    // Several flash periods pass without a read: still red.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(ring(), 0xFF0000u);
    StoreFlag(ctx.Started, 1);
    // From the colour at FrameColorIndex on, alternating.
    ASSERT_TRUE(WaitFor([&] { return ring() == 0x0000FFu; }, 5s));
    ASSERT_TRUE(WaitFor([&] { return ring() == 0xFF0000u; }, 5s));
    ASSERT_TRUE(WaitFor([&] { return ring() == 0x0000FFu; }, 5s));
    form->StopThread();
    form->StopThread();  // twice is harmless
}

TEST_F(BorderTest, FollowsTheCapturedWindowAndStaysOnTop)
{
    Window captured = scene.Paint(300, 200, 400, 300, 0x00FF00);
    Tgdi_capture ctx = Area(10, 20, 100, 50, captured);
    auto form = TFrameForm::Create(&ctx);
    ASSERT_TRUE(form);
    Window w = form->WindowId();
    EXPECT_EQ(scene.Attributes(w).x, 308);
    EXPECT_EQ(scene.Attributes(w).y, 218);

    XMoveWindow(scene.dpy, captured, 500, 260);
    XResizeWindow(scene.dpy, captured, 200, 200);
    XSync(scene.dpy, False);
    EXPECT_TRUE(WaitFor([&] { return scene.Attributes(w).x == 508 && scene.Attributes(w).y == 278; }, 2s));
    EXPECT_EQ(scene.Attributes(w).width, 104);  // the size stays as captured
    EXPECT_EQ(scene.Attributes(w).height, 54);

    // Another window raised above it: the ring comes back on top.
    scene.Paint(0, 0, 800, 600, 0x808080);
    EXPECT_TRUE(WaitFor([&] { return scene.TopMost(w); }, 2s));

    // The captured window goes away: the ring stays where it was.
    XDestroyWindow(scene.dpy, captured);
    XSync(scene.dpy, False);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(scene.Attributes(w).x, 508);
}

// The ring's thread sleeps until the server reports something, so the
// reports must come: a window put over the ring wherever the ring lies (also
// when part of it is off the screen, where it never counts as wholly
// visible), again after the ring was raised, and a move of a watched window.
// Reports of every window on the screen are asked for only while part of
// the ring is off the screen.
TEST_F(BorderTest, ServerReportsCoveringAndMoves)
{
    using Events = X11BorderWindow::Events;
    auto reported = [](X11BorderWindow &ring, bool Events::*what) {
        return WaitFor([&] { return ring.WaitForEvents(50, -1).*what; }, 5s);
    };
    auto rootWatched = [&] {
        return (scene.Attributes(DefaultRootWindow(scene.dpy)).all_event_masks & SubstructureNotifyMask) != 0;
    };
    struct Case {
        const char *where;
        int x, y, width, height;
        bool watchesRoot;
    };
    const Case cases[] = {
        {"on the screen", 500, 400, 104, 84, false},
        {"over the left edge", -2, 300, 104, 84, true},
        {"over the bottom right corner", 1850, 1030, 104, 84, true},
        {"around the whole screen", -2, -2, 1924, 1084, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        const char *failed = "";
        auto ring = X11BorderWindow::Create(c.x, c.y, c.width, c.height, 2, 0xFF0000, &failed);
        ASSERT_TRUE(ring) << failed;
        ASSERT_EQ(ring->Show(), 0);
        EXPECT_EQ(rootWatched(), c.watchesRoot);
        if (c.width > 1920)
            continue;  // nothing of it to cover
        ring->WaitForEvents(100, -1);
        for (int round = 0; round < 2; round++) {
            Window cover = scene.Paint(std::max(c.x, 0), std::max(c.y, 0), 60, 40, 0x808080);
            EXPECT_TRUE(reported(*ring, &Events::covered)) << "round " << round;
            ring->Raise();
            ring->WaitForEvents(100, -1);
            XDestroyWindow(scene.dpy, cover);
            XSync(scene.dpy, False);
        }
    }

    const char *failed = "";
    auto ring = X11BorderWindow::Create(100, 100, 104, 84, 2, 0xFF0000, &failed);
    ASSERT_TRUE(ring) << failed;
    Window watched = scene.Paint(600, 600, 100, 100, 0x00FF00);
    ASSERT_EQ(ring->WatchWindow(watched), 0);
    XMoveWindow(scene.dpy, watched, 650, 620);
    XSync(scene.dpy, False);
    EXPECT_TRUE(reported(*ring, &Events::moved));
    XDestroyWindow(scene.dpy, watched);
    XSync(scene.dpy, False);
    EXPECT_NE(ring->WatchWindow(watched), 0);  // gone: the X error comes back
}

}  // namespace
