// Connections to the X server and protection against X protocol errors.
//
// Xlib's default error handler ends the process. The first use of this file
// replaces it by a handler that records errors for connections guarded by an
// X11ErrorTrap and logs the others to stderr, so a bad request (a window that
// vanished, an area off the screen) never takes the program down. Code that
// talks to X should use X11ErrorTrap rather than XSetErrorHandler.
#pragma once

#include <X11/Xlib.h>

#include <memory>

// Closes the display it holds.
struct X11DisplayCloser {
    void operator()(Display *dpy) const;
};
using X11DisplayPtr = std::unique_ptr<Display, X11DisplayCloser>;

// Opens a connection of its own to the default display ($DISPLAY), with the
// project's error handler installed. Null when the server cannot be reached.
// Thread-safe.
X11DisplayPtr X11OpenDisplay();

// True once the server of a connection opened here has gone away. Xlib
// must not be used on such a connection any more; its user stops instead.
// Thread-safe.
bool X11ConnectionLost(Display *dpy);

// A connection that belongs to the calling thread, opened on first use and
// closed when the thread ends. Null when the server cannot be reached.
// Thread-safe (each thread gets its own).
Display *X11ThreadDisplay();

// Records the X protocol errors of one connection while it exists. Traps of
// one connection nest: the innermost one records, the outer one sees nothing
// of the inner one's requests. The connection must be used by one thread
// only while a trap exists. Construction and destruction are thread-safe.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display *dpy);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap &) = delete;
    X11ErrorTrap &operator=(const X11ErrorTrap &) = delete;

    // Sends every pending request, waits for the server's answers and returns
    // the code of the first error seen since the trap was set (0: none).
    int Sync();
    // The code of the first error seen so far, without a round trip.
    int ErrorCode() const;

    // Called by the process-wide handler (do not call directly).
    void Record(int code);

private:
    Display *dpy_;
    X11ErrorTrap *outer_ = nullptr;
    int code_ = 0;
};
