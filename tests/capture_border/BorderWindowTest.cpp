// The border window on its own, around a device context filled in by hand:
// geometry and ring shape, red until the first read and flashing after it,
// following a moved captured window, staying on top, gone once destroyed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <functional>
#include <thread>

#include "capture/GDICaptureBorder.h"
#include "capture/GDICaptureContext.h"
#include "platform/X11Display.h"

namespace {

using namespace std::chrono_literals;

// Polls cond for up to limit; true once it holds.
bool WaitFor(const std::function<bool()> &cond, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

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
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            GTEST_SKIP() << "no X server";
    }
    void TearDown() override
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    XWindowAttributes Attributes(Window w)
    {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy, w, &a);
        return a;
    }
    // The colour (0xRRGGBB) on the screen at (x, y).
    uint32_t ScreenPixel(int x, int y)
    {
        XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return 0xDEAD;
        uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }
    Window Paint(int x, int y, int w, int h, unsigned long rgb)
    {
        XSetWindowAttributes a;
        a.override_redirect = True;
        a.background_pixel = rgb;
        Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(dpy, win);
        XSync(dpy, False);
        return win;
    }
    bool TopMost(Window w)
    {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n);
        bool top = n > 0 && children[n - 1] == w;
        if (children)
            XFree(children);
        return top;
    }
    Display *dpy = nullptr;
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
        XWindowAttributes a = Attributes(w);
        EXPECT_EQ(a.x, c.left);
        EXPECT_EQ(a.y, c.top);
        EXPECT_EQ(a.width, c.width + 4);
        EXPECT_EQ(a.height, c.height + 4);
        EXPECT_EQ(a.map_state, IsViewable);
        EXPECT_TRUE(a.override_redirect);  // no window manager: no focus, no taskbar entry

        // The visible part is the outer two pixels and nothing else.
        int count = 0, ordering = 0;
        XRectangle *rects = XShapeGetRectangles(dpy, w, ShapeBounding, &count, &ordering);
        ASSERT_TRUE(rects);
        auto inShape = [&](int x, int y) {
            for (int i = 0; i < count; i++)
                if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
                    y < rects[i].y + rects[i].height)
                    return true;
            return false;
        };
        long area = 0;
        for (int i = 0; i < count; i++)
            area += long(rects[i].width) * rects[i].height;
        const int W = c.width + 4, H = c.height + 4;
        EXPECT_EQ(area, long(W) * H - long(c.width) * c.height);
        const struct {
            int x, y;
            bool in;
        } points[] = {
            {0, 0, true},          {1, 1, true},         {W - 1, H - 1, true}, {W - 2, 2, true},
            {2, 2, false},         {W - 3, H - 3, false}, {W / 2, H / 2, false}, {1, H / 2, true},
            {W / 2, H - 2, true},  {2, H / 2, false},
        };
        for (const auto &p : points)
            EXPECT_EQ(inShape(p.x, p.y), p.in) << p.x << "," << p.y;
        XFree(rects);

        form.reset();
        // Gone from the server once destroyed.
        X11ErrorTrap trap(dpy);
        XWindowAttributes gone;
        XGetWindowAttributes(dpy, w, &gone);
        EXPECT_EQ(trap.Sync(), BadWindow);
    }
}

TEST_F(BorderTest, RedUntilTheFirstReadThenFlashing)
{
    Paint(0, 0, 400, 300, 0x00FF00);
    Tgdi_capture ctx = Area(100, 100, 120, 80);
    auto form = TFrameForm::Create(&ctx);
    ASSERT_TRUE(form);
    auto ring = [&] { return ScreenPixel(98, 98); };
    EXPECT_EQ(ring(), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(101, 101), 0x00FF00u);  // the inside shows what lies below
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
    Window captured = Paint(300, 200, 400, 300, 0x00FF00);
    Tgdi_capture ctx = Area(10, 20, 100, 50, captured);
    auto form = TFrameForm::Create(&ctx);
    ASSERT_TRUE(form);
    Window w = form->WindowId();
    EXPECT_EQ(Attributes(w).x, 308);
    EXPECT_EQ(Attributes(w).y, 218);

    XMoveWindow(dpy, captured, 500, 260);
    XResizeWindow(dpy, captured, 200, 200);
    XSync(dpy, False);
    EXPECT_TRUE(WaitFor([&] { return Attributes(w).x == 508 && Attributes(w).y == 278; }, 2s));
    EXPECT_EQ(Attributes(w).width, 104);  // the size stays as captured
    EXPECT_EQ(Attributes(w).height, 54);

    // Another window raised above it: the ring comes back on top.
    Paint(0, 0, 800, 600, 0x808080);
    EXPECT_TRUE(WaitFor([&] { return TopMost(w); }, 2s));

    // The captured window goes away: the ring stays where it was.
    XDestroyWindow(dpy, captured);
    XSync(dpy, False);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Attributes(w).x, 508);
}

}  // namespace
