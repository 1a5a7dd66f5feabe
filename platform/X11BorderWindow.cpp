#include "platform/X11BorderWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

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
    w->window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(width), unsigned(height), 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWSaveUnder, &attr);
    if (trap.Sync() || !w->window_) {
        w->window_ = 0;
        *failedCall = "XCreateWindow";
        return nullptr;
    }
    w->left_ = x;
    w->top_ = y;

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
    XFlush(dpy_.get());
    left_ = x;
    top_ = y;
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
