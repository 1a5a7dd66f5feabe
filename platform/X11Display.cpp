#include "platform/X11Display.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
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

// Connections opened here, and the I/O error handler that was in place
// before ours (the toolkit's, for its own connection).
std::set<Display *> g_ours;  // guarded by g_trapLock
std::set<Display *> g_lost;  // guarded by g_trapLock
XIOErrorHandler g_previousIOHandler = nullptr;

// A connection of ours whose server went away: Xlib would end the whole
// process, losing a recording in progress. Instead the connection is left
// broken, so that its user's next request fails and the recording ends
// properly. Other connections keep the handling they had.
int HandleIOError(Display *dpy)
{
    bool ours;
    {
        std::lock_guard<std::mutex> guard(g_trapLock);
        ours = g_ours.count(dpy) != 0;
        if (ours)
            g_lost.insert(dpy);
    }
    if (ours) {
        std::fprintf(stderr, "X connection lost; its users stop\n");
        return 0;
    }
    if (g_previousIOHandler)
        return g_previousIOHandler(dpy);
    std::exit(1);
}

void KeepProcessOnLostConnection(Display *, void *) {}

void InstallErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(HandleXError);
        g_previousIOHandler = XSetIOErrorHandler(HandleIOError);
    });
}

struct ThreadDisplay {
    X11DisplayPtr dpy;
    bool tried = false;
};

}  // namespace

void X11DisplayCloser::operator()(Display *dpy) const
{
    if (!dpy)
        return;
    // A connection whose server is gone cannot even be closed cleanly; its
    // memory is left to the end of the process.
    if (!X11ConnectionLost(dpy))
        XCloseDisplay(dpy);
    std::lock_guard<std::mutex> guard(g_trapLock);
    g_ours.erase(dpy);
}

bool X11ConnectionLost(Display *dpy)
{
    std::lock_guard<std::mutex> guard(g_trapLock);
    return g_lost.count(dpy) != 0;
}

X11DisplayPtr X11OpenDisplay()
{
    InstallErrorHandler();
    // A busy server may turn a connection away for a moment (EAGAIN on its
    // socket); a few tries spread over a tenth of a second ride that out.
    for (int attempt = 0;; attempt++) {
        if (Display *dpy = XOpenDisplay(nullptr)) {
            XSetIOErrorExitHandler(dpy, KeepProcessOnLostConnection, nullptr);
            std::lock_guard<std::mutex> guard(g_trapLock);
            g_ours.insert(dpy);
            return X11DisplayPtr(dpy);
        }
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

namespace {

// True while the server has not yet answered every request sent or queued on
// dpy (a reply, an event or an error for a request answers those before it,
// and Xlib handles their errors on reading it). Only then does a trap need a
// round trip to tell whose errors are whose.
bool RequestsOutstanding(Display *dpy)
{
    return NextRequest(dpy) - 1 != LastKnownRequestProcessed(dpy);
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display *dpy) : dpy_(dpy)
{
    InstallErrorHandler();
    // Errors of requests sent before the trap belong to their sender.
    if (!X11ConnectionLost(dpy_) && RequestsOutstanding(dpy_))
        XSync(dpy_, False);
    std::lock_guard<std::mutex> guard(g_trapLock);
    auto it = g_traps.find(dpy_);
    if (it != g_traps.end())
        outer_ = it->second;
    g_traps[dpy_] = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    if (!X11ConnectionLost(dpy_) && RequestsOutstanding(dpy_))
        XSync(dpy_, False);
    std::lock_guard<std::mutex> guard(g_trapLock);
    if (outer_)
        g_traps[dpy_] = outer_;
    else
        g_traps.erase(dpy_);
}

int X11ErrorTrap::Sync()
{
    // Without a server nothing more can succeed.
    if (X11ConnectionLost(dpy_))
        return BadImplementation;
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
