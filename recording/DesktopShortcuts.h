// The two hotkeys on a Wayland desktop, where no program may grab keys: the
// desktop binds them through its GlobalShortcuts portal. They are asked for
// at start with the keys of the main window, and again, at once, whenever
// one of those keys changes.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/GlobalShortcutsPortal.h"
#include "recording/HotKeyBinding.h"

class TDesktopShortcuts {
public:
    explicit TDesktopShortcuts(std::function<void(THotKeyAction)> pressed);
    ~TDesktopShortcuts();
    TDesktopShortcuts(const TDesktopShortcuts &) = delete;
    TDesktopShortcuts &operator=(const TDesktopShortcuts &) = delete;

    // Asks the desktop for the two shortcuts with the keys bound in keys.
    // False at once, with *error set, when there is no session bus; the
    // desktop's answer comes later through OnBound or OnFailed.
    bool Bind(const THotKeyBinding &keys, std::string *error);
    // A key changed: asks the desktop again, in a session of its own, while
    // the keys bound before go on working. When the desktop binds the new
    // keys they replace the old ones (OnRebound(true)); when it cannot, the
    // old ones stay (OnRebound(false), and the reason).
    void Rebind(const THotKeyBinding &keys);

    std::function<void(const std::vector<TPortalShortcut> &bound)> OnBound;
    std::function<void(TShortcutsFailure failure, const std::string &why)> OnFailed;
    std::function<void(bool bound, const std::string &why)> OnRebound;

private:
    std::unique_ptr<GlobalShortcutsPortal> Ask(const THotKeyBinding &keys, bool rebinding, std::string *error);

    std::function<void(THotKeyAction)> pressed_;
    std::unique_ptr<GlobalShortcutsPortal> bound_;
    // A session asking for new keys, until the desktop answers.
    std::unique_ptr<GlobalShortcutsPortal> asking_;
};
