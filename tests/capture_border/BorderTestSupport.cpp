// gtest first: Xlib's None macro would spoil its headers.
#include <gtest/gtest.h>

#include "BorderTestSupport.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/X11Display.h"

namespace {

// Any stat failure counts as absent; a regular file, directory or socket all count as present.
bool Exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Starts a private Xvfb and points DISPLAY at it for the whole test run.
class PrivateXServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Spread concurrent test processes over the numbers; a number that
        // another server takes first makes ours exit, and the next is tried.
        int first = 150 + int(::getpid() % 100);
        for (int i = 0; i < 100 && pid_ <= 0; i++) {
            // Stays within 150 to 249 and wraps: with pid 12370 first is 220, so i = 0 gives 220
            // and i = 30 gives 150.
            int n = 150 + (first - 150 + i) % 100;
            std::string num = std::to_string(n);
            if (Exists("/tmp/.X" + num + "-lock") || Exists("/tmp/.X11-unix/X" + num))
                continue;
            pid_t pid = ::fork();
            // execlp returns only on failure; _exit then ends the child without running the test
            // program's exit handlers, and 127 tells the parent that Xvfb could not be run.
            if (pid == 0) {
                std::string display = ":" + num;
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                         "-ac", "+extension", "XFIXES", "+extension", "RANDR", static_cast<char *>(nullptr));
                ::_exit(127);
            }
            if (pid < 0)
                return;
            // Waits up to about two seconds (200 rounds of 10 ms) for the server either to exit or
            // to create its socket.
            for (int t = 0; t < 200; t++) {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                        return;  // no Xvfb: keep $DISPLAY
                    // waitpid has already reaped this child, so clearing pid keeps the cleanup
                    // below from signalling a number that may belong to another process.
                    pid = -1;    // lost the number: try the next one
                    break;
                }
                if (Exists("/tmp/.X11-unix/X" + num)) {
                    pid_ = pid;
                    // Copied before setenv, which may invalidate the pointer getenv returned.
                    if (const char *old = std::getenv("DISPLAY"))
                        oldDisplay_ = old;
                    ::setenv("DISPLAY", (":" + num).c_str(), 1);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Still running but without a socket after the wait: stop and reap it before trying
            // the next number.
            if (pid > 0 && pid_ != pid) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    void TearDown() override
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // Lets a later SetUp start a server again, as its loop runs only while pid_ is not
        // positive.
        pid_ = 0;
        if (oldDisplay_.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
    }

private:
    pid_t pid_ = 0;
    std::string oldDisplay_;
};

// Registered during static initialization, so linking this file in is enough. gtest owns the
// object and runs SetUp before the first test.
const auto *const g_server = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

}  // namespace

// cond is checked before the clock, so it runs at least once even with a zero limit, and once more
// after the last sleep.
bool WaitFor(const std::function<bool()> &cond, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Connects to whatever DISPLAY names at this moment, so a scene has to be built inside a test,
// after the environment's SetUp.
XScene::XScene() : dpy(XOpenDisplay(nullptr)) {}

XScene::~XScene()
{
    if (dpy)
        XCloseDisplay(dpy);
}

Window XScene::Paint(int x, int y, int w, int h, unsigned long rgb)
{
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = rgb;
    Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, win);
    // Makes the server process the requests before returning, so other connections see the window
    // too. It lives until destroyed or until dpy is closed.
    XSync(dpy, False);
    return win;
}

uint32_t XScene::ScreenPixel(int x, int y)
{
    XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return 0xDEADDEAD;
    // The mask clears the top byte, so no real colour can equal the failure value 0xDEADDEAD.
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
    // The children come in stacking order, bottom first, so the last one is the topmost.
    XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n);
    bool top = n > 0 && children[n - 1] == w;
    if (children)
        XFree(children);
    return top;
}

bool XScene::Gone(Window w)
{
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
    // A listed window may be destroyed by its owner before it is queried below; the resulting X
    // error must not end the test run.
    X11ErrorTrap trap(dpy);
    XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; i++) {
        char *name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (std::strcmp(name, "Kestrova capture border") == 0) {
                XWindowAttributes a = Attributes(children[i]);
                // x and y are the window's own corner, not the captured area's. If several match,
                // the topmost wins, being last in the list.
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
    // An overlap would be counted twice and break the sum. For a 644 x 484 window the ring is
    // 311696 - 307200 = 4496 pixels.
    long area = 0;
    for (int i = 0; i < count; i++)
        area += long(rects[i].width) * rects[i].height;
    const int W = width, H = height;
    EXPECT_EQ(area, long(W) * H - long(W - 4) * (H - 4));  // no overlaps, nothing more
    // Points on both sides of the two-pixel edge: the area alone would also fit a misplaced shape
    // of equal size.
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

// The server holds the pressed state, so other connections see it as well. dpy must stay open
// until the destructor has run.
HeldButtons::HeldButtons(Display *dpy, std::vector<unsigned> buttons) : dpy_(dpy), buttons_(std::move(buttons))
{
    for (unsigned b : buttons_)
        XTestFakeButtonEvent(dpy_, b, True, CurrentTime);
    XSync(dpy_, False);
}

HeldButtons::~HeldButtons()
{
    // Without the release the buttons would stay down on the server for the tests that follow.
    for (unsigned b : buttons_)
        XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
    XSync(dpy_, False);
}

bool HaveXTest(Display *dpy)
{
    // The call requires these outputs, but only its result matters here.
    int ev, err, major, minor;
    return XTestQueryExtension(dpy, &ev, &err, &major, &minor);
}
