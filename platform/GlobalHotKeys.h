// System-wide hotkeys on X11: key grabs on the root window through a
// connection of their own. Values keep the Windows numbering: the modifier
// set of hotkey::kModAlt, kModCtrl, kModShift (platform/VirtualKeys.h) and
// virtual-key codes, so saved hotkeys keep their meaning. Identifiers are X atoms named after the hotkey.
//
// Not thread-safe: one object, used from the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct _XDisplay;

class GlobalHotKeys {
public:
    GlobalHotKeys();
    ~GlobalHotKeys();
    GlobalHotKeys(const GlobalHotKeys &) = delete;
    GlobalHotKeys &operator=(const GlobalHotKeys &) = delete;

    // The connection's socket, to watch for hotkey presses; -1 without one.
    int ConnectionFd() const;

    // The identifier for a name, as the global atom table would give it
    // (0 when there is none). Atoms live as long as the X server; deleting
    // one does nothing.
    uint32_t AddAtom(const std::string &name);
    void DeleteAtom(uint32_t atom);

    // Grabs modifiers + key (also with Caps Lock and Num Lock held). False
    // when another client holds the combination or the key has no key code
    // on this keyboard. A key of 0 grabs nothing and succeeds: no press can
    // ever match it.
    bool Register(uint32_t id, uint16_t modifiers, uint16_t virtualKey);
    // Releases the grabs of id; nothing happens for an unknown id.
    void Unregister(uint32_t id);

    // Reads the pending events of the connection and calls onHotKey with the
    // modifier set and virtual key of each registered combination pressed.
    void ProcessEvents(const std::function<void(uint16_t modifiers, uint16_t key)> &onHotKey);

    // The X key symbol of a Windows virtual-key code (0: none).
    static unsigned long KeySymOf(uint16_t virtualKey);
    // Its name ("F9", "a"; empty: none).
    static std::string KeySymNameOf(uint16_t virtualKey);

private:
    struct Grab {
        uint16_t modifiers;
        uint16_t key;
        unsigned int keycode;  // 0: nothing grabbed
        unsigned int mask;
    };
    void Ungrab(const Grab &g);

    _XDisplay *dpy_ = nullptr;  // a connection of its own
    std::map<uint32_t, Grab> grabs_;
};
