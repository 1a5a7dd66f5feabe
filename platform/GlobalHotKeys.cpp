#include "platform/GlobalHotKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/X11Display.h"

namespace {

// Caps Lock and Num Lock must not keep a hotkey from working.
const unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned int MaskOf(uint16_t modifiers)
{
    unsigned int mask = 0;
    if (modifiers & 1)
        mask |= Mod1Mask;
    if (modifiers & 2)
        mask |= ControlMask;
    if (modifiers & 4)
        mask |= ShiftMask;
    return mask;
}

struct VkSym {
    uint16_t vk;
    unsigned long sym;
};

const VkSym kVkSyms[] = {
    {0x08, XK_BackSpace}, {0x09, XK_Tab},       {0x0D, XK_Return},   {0x13, XK_Pause},
    {0x14, XK_Caps_Lock}, {0x1B, XK_Escape},    {0x20, XK_space},    {0x21, XK_Prior},
    {0x22, XK_Next},      {0x23, XK_End},       {0x24, XK_Home},     {0x25, XK_Left},
    {0x26, XK_Up},        {0x27, XK_Right},     {0x28, XK_Down},     {0x2C, XK_Print},
    {0x2D, XK_Insert},    {0x2E, XK_Delete},    {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract}, {0x6E, XK_KP_Decimal}, {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},  {0x91, XK_Scroll_Lock}, {0xBA, XK_semicolon}, {0xBB, XK_equal},
    {0xBC, XK_comma},     {0xBD, XK_minus},     {0xBE, XK_period},   {0xBF, XK_slash},
    {0xC0, XK_grave},     {0xDB, XK_bracketleft}, {0xDC, XK_backslash}, {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
};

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
    return uint32_t(XInternAtom(dpy_, name.c_str(), False));
}

void GlobalHotKeys::DeleteAtom(uint32_t) {}

unsigned long GlobalHotKeys::KeySymOf(uint16_t vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x87)
        return XK_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69)
        return XK_KP_0 + (vk - 0x60);
    for (const VkSym &e : kVkSyms)
        if (e.vk == vk)
            return e.sym;
    return 0;
}

bool GlobalHotKeys::Register(uint32_t id, uint16_t modifiers, uint16_t key)
{
    if (!dpy_ || id == 0)
        return false;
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
    Ungrab(it->second);
    grabs_.erase(it);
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
            if (g.keycode != 0 && ev.xkey.keycode == g.keycode && (ev.xkey.state & relevant) == g.mask) {
                onHotKey(g.modifiers, g.key);
                break;
            }
        }
    }
}
