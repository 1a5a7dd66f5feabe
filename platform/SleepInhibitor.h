// Keeps the screen on and the computer awake: asks the desktop on the
// session bus not to blank the screen, lock it for idleness or suspend,
// through org.freedesktop.ScreenSaver (Inhibit and UnInhibit with a cookie)
// and, where asked, also through the desktop portal's Inhibit interface
// (org.freedesktop.portal.Inhibit; the inhibition lasts until its request is
// closed). Whichever of the two answers holds it.
//
// Main thread only, with a QCoreApplication around: the calls go out
// without waiting and their answers arrive through the thread's event loop.
// A release asked for before the desktop answered goes out once the answer
// comes. A desktop also drops the inhibitions of a program that leaves the
// bus.
#pragma once

#include <functional>
#include <memory>
#include <string>

class SleepInhibitor {
public:
    // viaPortal: ask the desktop portal too (Wayland sessions). Nothing is
    // asked of the bus before the first Inhibit.
    SleepInhibitor(std::string applicationName, bool viaPortal);
    // Releases what is held.
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor &) = delete;
    SleepInhibitor &operator=(const SleepInhibitor &) = delete;

    // Asks for the inhibition, with the reason the desktop may show (in
    // English). No effect while one is held.
    void Inhibit(const std::string &reason);
    // Gives the inhibition back; no effect when none is held.
    void Release();
    bool Held() const { return held_; }

    // Neither service took an Inhibit: why (in English, naming each). Once
    // for each Inhibit that got nothing.
    std::function<void(const std::string &why)> OnUnavailable;

private:
    struct THold;
    std::string applicationName_;
    bool viaPortal_;
    bool held_ = false;
    std::shared_ptr<THold> hold_;
    // Where the answers find OnUnavailable; cleared when the object goes.
    std::shared_ptr<SleepInhibitor *> self_;
};
