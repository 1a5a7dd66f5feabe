/*
 * Turns modifier and virtual-key pairs into X11 key grabs on the root window, and presses of those
 * keys back into the pairs. Register converts the key to a key symbol and then a key code, grabs
 * it and stores it in grabs_, which ProcessEvents searches for each press read from the
 * connection. Several ids may share one combination, so Unregister releases a grab on the server
 * only when the last of them goes. Without a display, registering fails and no events are read.
 */
#include "platform/GlobalHotKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/VirtualKeys.h"
#include "platform/X11Display.h"

namespace {

// Caps Lock and Num Lock must not keep a hotkey from working.
const unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned int MaskOf(uint16_t modifiers)
{
    unsigned int mask = 0;
    if (modifiers & hotkey::kModAlt)
        mask |= Mod1Mask;
    if (modifiers & hotkey::kModCtrl)
        mask |= ControlMask;
    if (modifiers & hotkey::kModShift)
        mask |= ShiftMask;
    return mask;
}

}  // namespace

GlobalHotKeys::GlobalHotKeys() : dpy_(X11OpenDisplay().release())
{
    if (dpy_) {
        // Presses of a grabbed key arrive without auto-repeat storms.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    }
}

GlobalHotKeys::~GlobalHotKeys()
{
    if (dpy_ && X11ConnectionLost(dpy_)) {
        X11DisplayCloser()(dpy_);
        return;
    }
    // Ungrab is called directly because Unregister would erase entries from the map being walked.
    for (auto &[id, g] : grabs_)
        Ungrab(g);
    if (dpy_)
        X11DisplayCloser()(dpy_);
}

int GlobalHotKeys::ConnectionFd() const
{
    return dpy_ ? ConnectionNumber(dpy_) : -1;
}

uint32_t GlobalHotKeys::AddAtom(const std::string &name)
{
    if (!dpy_ || name.empty())
        return 0;
    // False lets the server create a missing atom, so equal names give equal ids.
    return uint32_t(XInternAtom(dpy_, name.c_str(), False));
}

void GlobalHotKeys::DeleteAtom(uint32_t) {}

unsigned long GlobalHotKeys::KeySymOf(uint16_t vk)
{
    // The range check comes before the narrowing: 0x178 would otherwise be looked up as 0x78.
    const TVirtualKey *k = vk <= 0xFF ? FindVirtualKey(uint8_t(vk)) : nullptr;
    return k ? k->KeySym : 0;
}

std::string GlobalHotKeys::KeySymNameOf(uint16_t vk)
{
    const unsigned long sym = KeySymOf(vk);
    const char *name = sym ? XKeysymToString(sym) : nullptr;
    return name ? name : std::string();
}

bool GlobalHotKeys::Register(uint32_t id, uint16_t modifiers, uint16_t key)
{
    if (!dpy_ || id == 0)
        return false;
    // The old grab of id goes first, so a failure below leaves id unregistered.
    Unregister(id);
    Grab g{modifiers, key, 0, MaskOf(modifiers)};
    if (key != 0) {
        unsigned long sym = KeySymOf(key);
        g.keycode = sym ? XKeysymToKeycode(dpy_, sym) : 0;
        if (g.keycode == 0)
            return false;
        Window root = DefaultRootWindow(dpy_);
        X11ErrorTrap trap(dpy_);
        for (unsigned int lock : kLockVariants)
            XGrabKey(dpy_, int(g.keycode), g.mask | lock, root, False, GrabModeAsync,
                     GrabModeAsync);
        // XGrabKey only queues requests; a refusal comes back later as an X error, so the outcome
        // is known only after Sync.
        if (trap.Sync() != 0) {
            // Held by another client: release whatever part was granted.
            Ungrab(g);
            trap.Sync();
            return false;
        }
    }
    grabs_[id] = g;
    return true;
}

void GlobalHotKeys::Ungrab(const Grab &g)
{
    if (!dpy_ || g.keycode == 0 || X11ConnectionLost(dpy_))
        return;
    Window root = DefaultRootWindow(dpy_);
    X11ErrorTrap trap(dpy_);
    for (unsigned int lock : kLockVariants)
        XUngrabKey(dpy_, int(g.keycode), g.mask | lock, root);
    trap.Sync();
}

void GlobalHotKeys::Unregister(uint32_t id)
{
    auto it = grabs_.find(id);
    if (it == grabs_.end())
        return;
    const Grab g = it->second;
    grabs_.erase(it);
    // The server keeps one grab per combination and client: another id
    // of the same combination still needs it.
    for (const auto &[other, held] : grabs_)
        if (held.keycode == g.keycode && held.mask == g.mask)
            return;
    Ungrab(g);
}

void GlobalHotKeys::ProcessEvents(const std::function<void(uint16_t, uint16_t)> &onHotKey)
{
    if (!dpy_ || X11ConnectionLost(dpy_))
        return;
    const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask;
    while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type != KeyPress)
            continue;
        for (const auto &[id, g] : grabs_) {
            // Masking drops the lock bits: Ctrl+Shift with Num Lock on gives state 21, and 21 & 13
            // is 5, the stored mask.
            if (g.keycode != 0 && ev.xkey.keycode == g.keycode && (ev.xkey.state & relevant) == g.mask) {
                onHotKey(g.modifiers, g.key);
                // One call per press, even when two ids hold the combination.
                break;
            }
        }
    }
}
