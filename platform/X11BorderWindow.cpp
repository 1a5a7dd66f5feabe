#include "platform/X11BorderWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <algorithm>

std::unique_ptr<X11BorderWindow> X11BorderWindow::Create(int x, int y, int width, int height, int ring, uint32_t rgb,
                                                         const char **failedCall)
{
    *failedCall = "";
    if (width <= 2 * ring || height <= 2 * ring || ring <= 0) {
        *failedCall = "XCreateWindow";
        return nullptr;
    }
    std::unique_ptr<X11BorderWindow> w(new X11BorderWindow());
    w->dpy_ = X11OpenDisplay();
    if (!w->dpy_) {
        *failedCall = "XOpenDisplay";
        return nullptr;
    }
    Display *dpy = w->dpy_.get();
    int shapeEvent = 0, shapeError = 0;
    if (!XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
        *failedCall = "XShapeQueryExtension";
        return nullptr;
    }

    X11ErrorTrap trap(dpy);
    XSetWindowAttributes attr{};
    attr.override_redirect = True;
    attr.background_pixel = w->PixelOf(rgb);
    attr.border_pixel = 0;
    attr.save_under = True;
    // Covering it shows as a change of its visibility: no need to look.
    attr.event_mask = VisibilityChangeMask;
    w->window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(width), unsigned(height), 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWSaveUnder | CWEventMask, &attr);
    if (trap.Sync() || !w->window_) {
        w->window_ = 0;
        *failedCall = "XCreateWindow";
        return nullptr;
    }
    w->left_ = x;
    w->top_ = y;
    w->width_ = width;
    w->height_ = height;
    w->ring_ = ring;

    // The visible part: four bands around the inside, which stays see-through.
    XRectangle bands[4] = {
        {0, 0, uint16_t(width), uint16_t(ring)},                                      // top
        {0, short(ring), uint16_t(ring), uint16_t(height - 2 * ring)},                // left
        {short(width - ring), short(ring), uint16_t(ring), uint16_t(height - 2 * ring)},  // right
        {0, short(height - ring), uint16_t(width), uint16_t(ring)},                   // bottom
    };
    XShapeCombineRectangles(dpy, w->window_, ShapeBounding, 0, 0, bands, 4, ShapeSet, YXBanded);

    // Names for tools and a hint that it wants no input, for any window
    // manager that looks at unmanaged windows all the same.
    XStoreName(dpy, w->window_, "Kestrova capture border");
    XClassHint cls{const_cast<char *>("kestrova-border"), const_cast<char *>("Kestrova")};
    XSetClassHint(dpy, w->window_, &cls);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(dpy, w->window_, &hints);
    Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy, w->window_, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&dock),
                    1);

    w->WatchStackingAtEdges();
    if (trap.Sync()) {
        *failedCall = "XShapeCombineRectangles";
        return nullptr;  // the destructor takes the window away
    }
    return w;
}

int X11BorderWindow::Show()
{
    X11ErrorTrap trap(dpy_.get());
    XMapRaised(dpy_.get(), window_);
    return trap.Sync();
}

X11BorderWindow::~X11BorderWindow()
{
    if (dpy_ && window_ && !X11ConnectionLost(dpy_.get())) {
        X11ErrorTrap trap(dpy_.get());
        XDestroyWindow(dpy_.get(), window_);
        trap.Sync();
    }
}

unsigned long X11BorderWindow::PixelOf(uint32_t rgb)
{
    Display *dpy = dpy_.get();
    XColor c{};
    c.red = uint16_t(((rgb >> 16) & 0xff) * 0x101);
    c.green = uint16_t(((rgb >> 8) & 0xff) * 0x101);
    c.blue = uint16_t((rgb & 0xff) * 0x101);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c))
        return c.pixel;
    return BlackPixel(dpy, DefaultScreen(dpy));  // a full colour map: still a visible ring
}

void X11BorderWindow::MoveAndRaise(int x, int y)
{
    XWindowChanges ch{};
    ch.x = x;
    ch.y = y;
    ch.stack_mode = Above;
    XConfigureWindow(dpy_.get(), window_, CWX | CWY | CWStackMode, &ch);
    left_ = x;
    top_ = y;
    WatchStackingAtEdges();
    XFlush(dpy_.get());
}

void X11BorderWindow::WatchStackingAtEdges()
{
    // The server reports the ring covered when its visibility changes. A
    // ring that lies partly off the screen never counts as wholly visible,
    // so a window put over it later changes nothing there: for that case
    // the root reports every window mapped or restacked instead. (A ring
    // wholly off the screen shows nothing and needs neither.)
    Display *dpy = dpy_.get();
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    const bool inside = left_ >= 0 && top_ >= 0 && left_ + width_ <= screenW && top_ + height_ <= screenH;
    // The part of the window on the screen, against the hole in its middle.
    const int l = std::max(left_, 0), t = std::max(top_, 0);
    const int r = std::min(left_ + width_, screenW), b = std::min(top_ + height_, screenH);
    const bool onScreen = l < r && t < b;
    const bool allInHole = l >= left_ + ring_ && t >= top_ + ring_ && r <= left_ + width_ - ring_ &&
                           b <= top_ + height_ - ring_;
    const bool watch = onScreen && !allInHole && !inside;
    if (watch != watchingStacking_) {
        XSelectInput(dpy, DefaultRootWindow(dpy), watch ? SubstructureNotifyMask : NoEventMask);
        watchingStacking_ = watch;
    }
}

void X11BorderWindow::Raise()
{
    XRaiseWindow(dpy_.get(), window_);
    XFlush(dpy_.get());
}

void X11BorderWindow::SetColour(uint32_t rgb)
{
    XSetWindowBackground(dpy_.get(), window_, PixelOf(rgb));
    XClearWindow(dpy_.get(), window_);
    XFlush(dpy_.get());
}

int X11BorderWindow::WatchWindow(Window window)
{
    Display *dpy = dpy_.get();
    X11ErrorTrap trap(dpy);
    // A window manager moves the frame it put around the window, not the
    // window itself: watch the child of the root that holds it as well.
    Window root = DefaultRootWindow(dpy), top = window;
    for (;;) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, top, &r, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    XSelectInput(dpy, window, StructureNotifyMask);
    if (top != window)
        XSelectInput(dpy, top, StructureNotifyMask);
    return trap.Sync();
}

X11BorderWindow::Events X11BorderWindow::WaitForEvents(int timeoutMs, int wakeFd)
{
    Display *dpy = dpy_.get();
    Events seen;
    if (X11ConnectionLost(dpy))
        return seen;
    if (!XPending(dpy)) {
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs) <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            return seen;
    }
    // Reading a connection the server closed marks it lost.
    while (!X11ConnectionLost(dpy) && XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == VisibilityNotify && e.xvisibility.window == window_) {
            seen.covered = e.xvisibility.state != VisibilityUnobscured;
        } else if (e.xany.window == DefaultRootWindow(dpy)) {
            // Reports about the root's children: a window mapped, raised or
            // stacked straight above the ring.
            if (e.type == MapNotify && e.xmap.window != window_)
                seen.covered = true;
            else if (e.type == ConfigureNotify && e.xconfigure.window != window_ && e.xconfigure.above == window_)
                seen.covered = true;
            else if (e.type == CirculateNotify && e.xcirculate.window != window_ && e.xcirculate.place == PlaceOnTop)
                seen.covered = true;
        } else if (e.type == ConfigureNotify || e.type == ReparentNotify || e.type == MapNotify) {
            seen.moved = true;  // a watched window
        }
    }
    return seen;
}
