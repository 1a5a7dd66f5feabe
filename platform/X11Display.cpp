#include "platform/X11Display.h"

#include <cstdio>
#include <map>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex g_trapLock;
std::map<Display *, X11ErrorTrap *> g_traps;  // guarded by g_trapLock

int HandleXError(Display *dpy, XErrorEvent *ev)
{
    {
        std::lock_guard<std::mutex> guard(g_trapLock);
        auto it = g_traps.find(dpy);
        if (it != g_traps.end()) {
            it->second->Record(ev->error_code);
            return 0;
        }
    }
    char text[128] = {0};
    XGetErrorText(dpy, ev->error_code, text, sizeof(text) - 1);
    std::fprintf(stderr, "X error %d (%s), request %d.%d, resource 0x%lx\n", ev->error_code, text,
                 ev->request_code, ev->minor_code, ev->resourceid);
    return 0;
}

void InstallErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(HandleXError); });
}

struct ThreadDisplay {
    X11DisplayPtr dpy;
    bool tried = false;
};

}  // namespace

void X11DisplayCloser::operator()(Display *dpy) const
{
    if (dpy)
        XCloseDisplay(dpy);
}

X11DisplayPtr X11OpenDisplay()
{
    InstallErrorHandler();
    // A busy server may turn a connection away for a moment (EAGAIN on its
    // socket); a few tries spread over a tenth of a second ride that out.
    for (int attempt = 0;; attempt++) {
        if (Display *dpy = XOpenDisplay(nullptr))
            return X11DisplayPtr(dpy);
        if (attempt == 4)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

Display *X11ThreadDisplay()
{
    thread_local ThreadDisplay td;
    if (!td.tried) {
        td.tried = true;
        td.dpy = X11OpenDisplay();
    }
    return td.dpy.get();
}

X11ErrorTrap::X11ErrorTrap(Display *dpy) : dpy_(dpy)
{
    InstallErrorHandler();
    // Errors of requests sent before the trap belong to their sender.
    XSync(dpy_, False);
    std::lock_guard<std::mutex> guard(g_trapLock);
    auto it = g_traps.find(dpy_);
    if (it != g_traps.end())
        outer_ = it->second;
    g_traps[dpy_] = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(dpy_, False);
    std::lock_guard<std::mutex> guard(g_trapLock);
    if (outer_)
        g_traps[dpy_] = outer_;
    else
        g_traps.erase(dpy_);
}

int X11ErrorTrap::Sync()
{
    XSync(dpy_, False);
    return ErrorCode();
}

int X11ErrorTrap::ErrorCode() const
{
    std::lock_guard<std::mutex> guard(g_trapLock);
    return code_;
}

void X11ErrorTrap::Record(int code)
{
    // Runs under g_trapLock (from the handler).
    if (code_ == 0)
        code_ = code;
}
