// gtest first: Xlib's None macro would spoil its headers.
#include <gtest/gtest.h>

#include "BorderTestSupport.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/X11Display.h"
#include "support/TestXServer.h"

namespace {

// Starts a private Xvfb and points DISPLAY at it for the whole test run;
// without Xvfb the tests use $DISPLAY as it is.
class PrivateXServer : public ::testing::Environment {
public:
    // gtest runs this before the first test, so DISPLAY is settled by the time a test's XScene
    // opens its connection.
    void SetUp() override
    {
        server_ = std::make_unique<TestXServer>("1920x1080x24",
                                                std::vector<std::string>{"-ac", "+extension", "XFIXES", "+extension",
                                                                         "RANDR"});
        if (server_->Running())
            display_ = std::make_unique<ScopedEnv>("DISPLAY", server_->Display());
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, so the DISPLAY override goes before the server it
        // names.
        display_.reset();
        server_.reset();
    }

private:
    std::unique_ptr<TestXServer> server_;
    std::unique_ptr<ScopedEnv> display_;
};

// Registering during static initialisation puts the environment in place before main runs the
// tests. gtest takes ownership of the object, so nothing here may delete it.
const auto *const g_server = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

}  // namespace

bool WaitFor(const std::function<bool()> &cond, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline is looked at, so it runs at least once even with
    // a limit of zero.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Xlib takes the display name from DISPLAY. If the open fails dpy is null, and apart from the
// destructor the methods use it unchecked, so callers must test it first.
XScene::XScene() : dpy(XOpenDisplay(nullptr)) {}

XScene::~XScene()
{
    if (dpy)
        XCloseDisplay(dpy);
}

// The window lives until someone destroys it or the connection closes with the XScene.
Window XScene::Paint(int x, int y, int w, int h, unsigned long rgb)
{
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = rgb;
    Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, win);
    // The round trip makes sure the server has handled the mapping before a caller reads pixels or
    // the stacking order.
    XSync(dpy, False);
    return win;
}

uint32_t XScene::ScreenPixel(int x, int y)
{
    XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    // A colour fills the low 24 bits at most, so this value can never equal one and a failed read
    // shows up in the caller's comparison.
    if (!img)
        return 0xDEADDEAD;
    uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
}

XWindowAttributes XScene::Attributes(Window w)
{
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    return a;
}

bool XScene::TopMost(Window w)
{
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n);
    // XQueryTree lists children from bottom to top, so the last entry is the topmost.
    bool top = n > 0 && children[n - 1] == w;
    if (children)
        XFree(children);
    return top;
}

bool XScene::Gone(Window w)
{
    // Asking about a destroyed window raises an X error, which Xlib's default handler answers by
    // ending the process, hence the trap.
    X11ErrorTrap trap(dpy);
    XWindowAttributes a;
    XGetWindowAttributes(dpy, w, &a);
    return trap.Sync() == BadWindow;
}

Window XScene::BorderWindowAt(int x, int y)
{
    Window found = 0;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    X11ErrorTrap trap(dpy);
    XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n);
    // The loop goes on after a match, so of several border windows at the same corner the topmost
    // is returned.
    for (unsigned i = 0; i < n; i++) {
        char *name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (std::strcmp(name, "Kestrova capture border") == 0) {
                XWindowAttributes a = Attributes(children[i]);
                if (a.x == x && a.y == y)
                    found = children[i];
            }
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

void ExpectRing(XScene &scene, Window w, int x, int y, int width, int height)
{
    XWindowAttributes a = scene.Attributes(w);
    EXPECT_EQ(a.x, x);
    EXPECT_EQ(a.y, y);
    EXPECT_EQ(a.width, width);
    EXPECT_EQ(a.height, height);
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_TRUE(a.override_redirect);  // no window manager: no focus, no taskbar entry

    int count = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(scene.dpy, w, ShapeBounding, &count, &ordering);
    ASSERT_TRUE(rects);
    auto inShape = [&](int px, int py) {
        for (int i = 0; i < count; i++)
            if (px >= rects[i].x && px < rects[i].x + rects[i].width && py >= rects[i].y &&
                py < rects[i].y + rects[i].height)
                return true;
        return false;
    };
    long area = 0;
    for (int i = 0; i < count; i++)
        area += long(rects[i].width) * rects[i].height;
    const int W = width, H = height;
    // A 104 x 84 window must give 104 * 84 - 100 * 80 = 736. Overlapping rectangles would be
    // counted twice and exceed that.
    EXPECT_EQ(area, long(W) * H - long(W - 4) * (H - 4));  // no overlaps, nothing more
    // The area alone would accept a ring in the wrong place, so these points probe both sides of
    // its inner edge: offset 1 is in and 2 is out, W - 2 is in and W - 3 is out.
    const struct {
        int x, y;
        bool in;
    } points[] = {
        {0, 0, true},         {1, 1, true},          {W - 1, H - 1, true},  {W - 2, 2, true},
        {1, H / 2, true},     {W / 2, H - 2, true},  {2, 2, false},         {W - 3, H - 3, false},
        {W / 2, H / 2, false}, {2, H / 2, false},
    };
    for (const auto &p : points)
        EXPECT_EQ(inShape(p.x, p.y), p.in) << p.x << "," << p.y;
    XFree(rects);
}

HeldButtons::HeldButtons(Display *dpy, std::vector<unsigned> buttons) : dpy_(dpy), buttons_(std::move(buttons))
{
    for (unsigned b : buttons_)
        XTestFakeButtonEvent(dpy_, b, True, CurrentTime);
    XSync(dpy_, False);
}

HeldButtons::~HeldButtons()
{
    // Releasing here lets go of the buttons even when a failed ASSERT leaves the test early. The
    // connection must still be open.
    for (unsigned b : buttons_)
        XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
    XSync(dpy_, False);
}

bool HaveXTest(Display *dpy)
{
    int ev, err, major, minor;
    return XTestQueryExtension(dpy, &ev, &err, &major, &minor);
}
