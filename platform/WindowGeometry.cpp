/*
 * Walks the X window tree to find a window's frame, measures rectangles in root coordinates and
 * picks the topmost window under a point. The functions taking a Display work on the caller's
 * connection, while the others fetch the calling thread's own and give an empty result without
 * one. Windows belong to other programs and can vanish between two requests, so the public
 * functions hold an X11ErrorTrap around their queries, and the helpers in the unnamed namespace
 * rely on that trap.
 */
#include "platform/WindowGeometry.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "platform/X11Display.h"
#include "platform/X11Screen.h"

namespace {

// The children of w from the bottom of the stacking order to the top.
std::vector<Window> Children(Display *dpy, Window w, Window *parent = nullptr)
{
    Window root = 0, par = 0, *kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    // A failed query leaves the list empty and the parent 0, so callers see a vanished window as
    // one without children.
    if (XQueryTree(dpy, w, &root, &par, &kids, &n)) {
        out.assign(kids, kids + n);
        if (kids)
            XFree(kids);
    }
    if (parent)
        *parent = par;
    return out;
}

// Tells whether a property of type ATOM holds the wanted atom; a missing property or one of
// another type counts as no. At most the first 64 entries are read.
bool HasAtomInList(Display *dpy, Window w, Atom property, Atom wanted)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success || !data)
        return false;
    bool found = false;
    if (format == 32) {
        // Xlib hands format 32 data over as an array of longs, even where a long has 64 bits, so
        // the cast to Atom fits.
        auto *atoms = reinterpret_cast<Atom *>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    XFree(data);
    return found;
}

// The application window inside a frame: the window itself, or the first
// descendant that carries WM_STATE.
Window ClientOf(Display *dpy, Window w, int depth = 0)
{
    static thread_local Atom wmState = 0;
    if (!wmState)
        wmState = XInternAtom(dpy, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Reading zero length fetches no content: the returned type alone tells whether the property
    // exists, None meaning it does not.
    if (XGetWindowProperty(dpy, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success) {
        if (data)
            XFree(data);
        if (type != None)
            return w;
    }
    // Limits the search to w and four levels below it, since each window visited costs round trips
    // to the server.
    if (depth > 3)
        return 0;
    for (Window child : Children(dpy, w))
        if (Window c = ClientOf(dpy, child, depth + 1))
            return c;
    return 0;
}

// Looks at both the frame and the client, as the state normally sits on the client. Both atoms
// must be on the same window; one maximised only vertically does not count.
bool IsMaximised(Display *dpy, Window w)
{
    Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    Atom vert = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    Atom horz = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    for (Window x : {w, ClientOf(dpy, w)})
        if (x && HasAtomInList(dpy, x, state, vert) && HasAtomInList(dpy, x, state, horz))
            return true;
    return false;
}

// The rectangle of w in root coordinates, with its border or only its
// inside. Errors go to the caller's trap.
bool RectOf(Display *dpy, Window w, TRect &rect, bool *viewable = nullptr, bool withBorder = true)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a))
        return false;
    Window root = DefaultRootWindow(dpy), child = 0;
    int x = 0, y = 0;
    // The inside's origin in root coordinates, moved out by the border.
    if (a.root != root || !XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child))
        return false;
    const int border = withBorder ? a.border_width : 0;
    // With x 100, a width of 300 and a border of 2, the rectangle starts at 98 and is 304 wide.
    rect = TRect::OfSize(x - border, y - border, a.width + 2 * border, a.height + 2 * border);
    if (viewable)
        *viewable = a.map_state == IsViewable;
    return true;
}

}  // namespace

// The window manager's frame of window: its ancestor that is a child of the
// root (the window itself when it is one). Returns 0 or an X error code.
int X11FrameOf(Display *dpy, Window window, Window *frame)
{
    X11ErrorTrap trap(dpy);
    Window target = window;
    for (;;) {
        Window rootRet = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Status ok = XQueryTree(dpy, target, &rootRet, &parent, &children, &n);
        // The error is collected before the result is looked at, so that the caller gets the
        // server's own code; BadWindow stands in when the query failed without one.
        if (int code = trap.Sync())
            return code;
        if (!ok)
            return BadWindow;
        if (children)
            XFree(children);
        // A parent of 0 means target is the root itself, which is then returned as its own frame.
        // *frame is written only on success.
        if (parent == 0 || parent == rootRet)
            break;
        target = parent;
    }
    *frame = target;
    return 0;
}

// With client set, measures the inside of window itself, without border; otherwise its frame.
// Returns 0 or an X error code, and leaves *out alone on failure.
int X11WindowRect(Display *dpy, Window window, bool client, TRect *out)
{
    Window target = window;
    if (!client) {
        if (int code = X11FrameOf(dpy, window, &target))
            return code;
    }
    X11ErrorTrap trap(dpy);
    TRect rect;
    // A frame's rectangle includes its border.
    const bool ok = RectOf(dpy, target, rect, nullptr, !client);
    if (int code = trap.Sync())
        return code;
    if (!ok)
        return BadWindow;
    *out = rect;
    return 0;
}

unsigned long TopLevelOf(unsigned long window)
{
    Display *dpy = X11ThreadDisplay();
    Window frame = 0;
    if (!dpy || !window || X11FrameOf(dpy, Window(window), &frame) != 0)
        return 0;
    return frame;
}

std::optional<unsigned long> FindWindowAtPoint(int32_t x, int32_t y, const std::vector<unsigned long> &leaveOut)
{
    Display *dpy = X11ThreadDisplay();
    if (!dpy)
        return std::nullopt;
    X11ErrorTrap trap(dpy);
    std::vector<unsigned long> skip;
    for (unsigned long w : leaveOut) {
        skip.push_back(w);
        // Top-level windows are compared below, so an entry that sits inside a frame is matched
        // through that frame. A failed lookup adds 0, which matches no window.
        if (w)
            skip.push_back(TopLevelOf(w));
    }
    std::vector<Window> windows = Children(dpy, DefaultRootWindow(dpy));
    // The list runs from bottom to top, so going backwards makes the first hit the highest window.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window w = *it;
        if (std::find(skip.begin(), skip.end(), w) != skip.end())
            continue;
        TRect r;
        bool viewable = false;
        // A window that went away since the list was read fails here and is passed over, without
        // ending the search.
        if (!RectOf(dpy, w, r, &viewable) || !viewable || IsMaximised(dpy, w))
            continue;
        if (r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom)
            return w;
    }
    return std::nullopt;
}

bool GetWindowRect(unsigned long window, TRect &rect)
{
    Display *dpy = X11ThreadDisplay();
    if (!dpy || !window)
        return false;
    X11ErrorTrap trap(dpy);
    bool ok = RectOf(dpy, window, rect);
    // A false result can still leave rect changed, when the error shows up only after it was
    // filled.
    return ok && trap.Sync() == 0;
}
