// The desktop portal's ScreenCast interface (org.freedesktop.portal.ScreenCast)
// on the session bus: how a program asks a Wayland desktop for its screen.
//
// Open creates a portal session, selects the source (the desktop shows its
// chooser unless a restore token from an earlier session lets it skip it),
// starts it and opens the PipeWire remote that carries the picture. The
// session lasts as long as the object. Open waits for the desktop's answers in
// a local event loop, so it runs on a thread with a QCoreApplication around
// (the main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Where a screen-cast request may take its picture from.
struct TScreenCastRequest {
    // The mouse cursor drawn into the picture (else hidden).
    bool cursor = true;
    // A window rather than a monitor (where the desktop offers window
    // sources). Windows come and go, so the choice is not kept: the chooser
    // shows every time, and no restore token is asked for or used.
    bool window = false;
    // The token of an earlier session; empty for none.
    std::string restoreToken;
};

enum class TScreenCastResult {
    Ok,
    NoPortal,   // no ScreenCast portal on this desktop (or no session bus)
    Cancelled,  // the user closed the desktop's chooser
    Failed,     // the portal answered with an error
};

class ScreenCastSession {
public:
    // What the desktop offers, from the portal's properties; zero when there
    // is no ScreenCast portal.
    struct Offer {
        uint32_t version = 0;
        uint32_t sourceTypes = 0;  // 1 monitor, 2 window, 4 virtual
        uint32_t cursorModes = 0;  // 1 hidden, 2 embedded, 4 metadata
        bool Windows() const { return (sourceTypes & 2) != 0; }
    };
    static Offer Offered();

    // Opens a session. On Ok *session is set; otherwise *error says what the
    // portal answered (in English, for the log and the message).
    static TScreenCastResult Open(const TScreenCastRequest &request, std::unique_ptr<ScreenCastSession> *session,
                                  std::string *error);
    // Closes the portal session; the stream stops.
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession &) = delete;
    ScreenCastSession &operator=(const ScreenCastSession &) = delete;

    // The PipeWire node of the picture and its size as the portal reported it,
    // in the desktop's logical coordinates (0 when it did not).
    uint32_t Node() const { return node_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Where the shared monitor is in the desktop's logical coordinates; false
    // when the portal did not say (a window, or a desktop that does not).
    bool Position(int *x, int *y) const
    {
        *x = x_;
        *y = y_;
        return hasPosition_;
    }
    // The token that lets the next session skip the chooser; empty when the
    // portal gave none.
    const std::string &RestoreToken() const { return restoreToken_; }
    // The session's descriptor of the PipeWire remote (open as long as the
    // session), and a new one that the caller closes (-1 on failure).
    int PipeWireFd() const { return fd_; }
    int DupPipeWireFd() const;

private:
    ScreenCastSession() = default;
    std::string handle_;  // the session's object path
    int fd_ = -1;
    uint32_t node_ = 0;
    int width_ = 0, height_ = 0;
    int x_ = 0, y_ = 0;
    bool hasPosition_ = false;
    std::string restoreToken_;
};
