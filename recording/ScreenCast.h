// The screen of a Wayland desktop for one recording: a ScreenCast portal
// session, asked for when a recording of the screen starts and closed when it
// ends. The restore token the desktop gives is kept in the settings, so its
// chooser is shown once rather than at every recording.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ScreenCastPortal.h"
#include "recording/Picture.h"

class TScreenCast {
public:
    // Asks the desktop for its screen, or for a window of the user's choice
    // (the cursor drawn in or not), and waits for a still picture of it. On
    // failure returns false with *message set to the text for the user.
    bool Open(bool cursor, TScreenStill *still, std::string *message, bool window = false);
    // Whether the desktop lets the user pick a window to record.
    static bool WindowsOffered();
    bool IsOpen() const { return session_ != nullptr; }
    // The capture device's options that name the granted stream (empty when
    // none is open).
    std::string InputOptions() const;
    // Ends the session; the desktop stops casting.
    void Close();

    // What the user reads when the desktop refused (by result).
    static std::string RefusalText(TScreenCastResult result, const std::string &detail);

private:
    std::unique_ptr<ScreenCastSession> session_;
};
