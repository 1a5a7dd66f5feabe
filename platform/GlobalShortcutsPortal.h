// Hotkeys on a Wayland desktop: the desktop portal's GlobalShortcuts
// interface (org.freedesktop.portal.GlobalShortcuts) on the session bus.
// The program names its actions and the keys it would like; the desktop
// binds them (it may ask the user, or pick other keys) and reports each
// press of one.
//
// Main thread only: the desktop's answers and presses arrive through the
// thread's event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TPortalShortcut {
    std::string Id;
    std::string Description;
    // Asked for: the preferred trigger ("CTRL+SHIFT+F9"; empty for none).
    // Answered: how the desktop says the shortcut is triggered.
    std::string Trigger;
};

// Why the desktop bound no shortcuts.
enum class TShortcutsFailure {
    NoPortal,  // the desktop has no GlobalShortcuts portal
    NotBound,  // it has one, and refused, failed, or the user cancelled
};

class GlobalShortcutsPortal {
public:
    GlobalShortcutsPortal();
    // Closes the portal session: the desktop forgets the bindings.
    ~GlobalShortcutsPortal();
    GlobalShortcutsPortal(const GlobalShortcutsPortal &) = delete;
    GlobalShortcutsPortal &operator=(const GlobalShortcutsPortal &) = delete;

    // The interface's version; 0 when the desktop has none (or there is no
    // session bus).
    static uint32_t Version();

    // Creates the portal session and asks for the shortcuts, without
    // waiting: the desktop's answer comes later, through OnBound or
    // OnFailed (never before Bind has returned). False at once, with *error
    // set, only when there is no session bus. Called once.
    bool Bind(const std::vector<TPortalShortcut> &shortcuts, std::string *error);

    // The shortcuts as the desktop bound them.
    std::function<void(const std::vector<TPortalShortcut> &bound)> OnBound;
    // None were bound, and why (in English).
    std::function<void(TShortcutsFailure failure, const std::string &why)> OnFailed;
    // A bound shortcut was pressed.
    std::function<void(const std::string &id)> OnActivated;

private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};

// The portal's text of a hotkey (Windows modifiers MOD_ALT 1, MOD_CONTROL 2,
// MOD_SHIFT 4 and a virtual-key code): "CTRL+SHIFT+F9", "ALT+a". Empty when
// the key has no name.
std::string PortalShortcutTrigger(uint16_t modifiers, uint16_t virtualKey);
