// The border window of the capture device: a ring two pixels wide just
// outside the captured area, so it marks the area on screen but never shows
// in the recording. It stays above all other windows, never takes the focus,
// follows the captured window when that moves and, once the engine has
// started reading, flashes between blue and red about every half second.
//
// The device's open creates it (when the showframe flag is set) and its
// release stops the flash thread and destroys it. The window lives on an X
// connection of its own, used by the opening thread during Create, by the
// flash thread while that runs and by the releasing thread after it ended.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/X11BorderWindow.h"

struct Tgdi_capture;

// The two ring colours (0xRRGGBB): red, blue.
extern const uint32_t FrameColors[2];
// Index into FrameColors of the colour the next flash applies. Shared by all
// border windows; it keeps its value from one recording to the next.
extern std::atomic<uint8_t> FrameColorIndex;

struct TFramePoint {
    int x = 0, y = 0;
};

// The screen point of the window's top-left corner for a ring of width
// border around the captured area of ctx: the capture offset less the ring
// width, plus the captured window's corner (client area or frame, as ctx
// says) when a window is captured. Returns the X error code of the window
// lookup (the window may have gone), 0 on success. Uses dpy on the calling
// thread only.
int GetFramePosition(Display *dpy, const Tgdi_capture *ctx, int border, TFramePoint *out);

class TFrameForm {
public:
    static constexpr int FBorder = 2;  // ring width in pixels
    static constexpr int FlashMs = 500;  // between two flashes
    // The least time between two answers to the server's reports, so a
    // window that keeps raising itself cannot keep this thread busy.
    static constexpr int PassMs = 10;

    // Shows the ring, red, around the captured area of ctx and starts its
    // flash thread. Null (with a warning logged on ctx->s) when the window
    // cannot be shown; the capture goes on without it. Any one thread.
    static std::unique_ptr<TFrameForm> Create(Tgdi_capture *ctx);
    // Stops the flash thread and destroys the window: it is off the screen
    // when this returns. Not thread-safe (the owner's thread).
    ~TFrameForm();
    TFrameForm(const TFrameForm &) = delete;
    TFrameForm &operator=(const TFrameForm &) = delete;

    // Ends the flash thread and waits for it; afterwards nothing reads the
    // context any more. A second call does nothing. Not thread-safe.
    void StopThread();
    // The X window (for tests and tools). Thread-safe.
    Window WindowId() const { return windowId_; }

private:
    explicit TFrameForm(Tgdi_capture *ctx) : Fgdi_capture(ctx) {}
    void Execute();
    void AdjustPosition();
    void Flash();

    Tgdi_capture *Fgdi_capture;  // read by the flash thread without a lock
    std::unique_ptr<X11BorderWindow> window_;
    Window windowId_ = 0;
    std::atomic<bool> FLock{false};      // true while AdjustPosition runs
    std::atomic<bool> terminated_{false};
    int wakeFd_ = -1;  // an eventfd that wakes the thread to end it
    std::thread FThread;
};

// The device's hooks: create (returns the window or null) and destroy.
void *CreateFrameForm(Tgdi_capture *ctx);
void DestroyFrameForm(void *form);
