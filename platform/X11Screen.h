// Screen geometry and frame grabbing on X11.
//
// A grabber reads an area of the root window or of one X window into frames.
// With the MIT-SHM extension the server writes each frame straight into a
// shared-memory segment taken from a pool; the frame is handed out as a lease
// that gives the segment back when released, so the pixels are never copied
// by the program. Without MIT-SHM each frame is an image fetched with
// XGetImage, owned by its lease.
//
// The area may reach past the source or the screen (a window dragged half
// off the screen, a monitor unplugged while recording): what lies outside is
// black, and the grabber follows changes of the source's size as the server
// reports them.
//
// Where the server has the DAMAGE extension, a grabber of the root window in
// shared memory can track what changes: each segment then keeps the rows it
// lacks, and a grab fetches only those (the rows changed since the segment was
// last filled, and those its user drew over).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/RowSpans.h"
#include "platform/ScreenGeometry.h"

// Size of the root window of the default screen of dpy (the virtual screen).
TRect X11RootRect(Display *dpy);

// The rectangle of window in root coordinates: the window itself when client
// is true, else its window-manager frame (the top-level child of the root that
// contains it). Returns 0, or the X error code (BadWindow etc.) on failure.
// (Both live in the window-geometry module, platform/WindowGeometry.cpp.)
int X11WindowRect(Display *dpy, Window window, bool client, TRect *out);
// The window manager's frame of window: its ancestor that is a child of the
// root (the window itself when it is one). Returns 0 or an X error code.
int X11FrameOf(Display *dpy, Window window, Window *frame);

class X11Grabber;

// One grabbed frame: height rows of bytesPerLine bytes in the source's pixel
// layout. Destroying the lease gives its memory back. A lease may outlive its
// grabber and be destroyed on any thread.
class X11FrameLease {
public:
    virtual ~X11FrameLease() = default;
    // The user drew over rows [top, bottom) (the cursor): they are fetched
    // anew when this memory is grabbed into again. On the grabbing thread,
    // before the lease is passed on.
    virtual void DrewOver(int top, int bottom) {}
    uint8_t *data = nullptr;
    size_t size = 0;
    // With damage tracked: the rows that may differ from the previous frame
    // the grabber handed out; knowsChanges is false when any row may.
    bool knowsChanges = false;
    TRowSpans changed;
};

// Pixel layout of the source, as the X server reports it.
struct X11PixelLayout {
    int depth = 0;         // significant bits per pixel
    int bitsPerPixel = 0;  // bits per pixel in memory
    unsigned long redMask = 0, greenMask = 0, blueMask = 0;
    bool lsbFirst = true;  // byte order of the images
};

// Grabs one area of one drawable. Not thread-safe: one thread opens it and
// grabs; leases may be released on any thread.
class X11Grabber {
public:
    // What failed in Open (for the caller's message).
    struct OpenError {
        std::string call;  // the X call that failed
        int code = 0;      // its X error code (0 when it gives none)
    };

    // Connects to the server and looks up window (0: the root window). With a
    // window, client selects the window itself, else its frame.
    static std::shared_ptr<X11Grabber> Open(unsigned long window, bool client, OpenError *err);
    ~X11Grabber();

    // The rectangle of the source in root coordinates (the root: 0,0 and the
    // screen size).
    TRect SourceRect() const { return source_; }
    X11PixelLayout Layout() const { return layout_; }
    bool UsesShm() const { return shm_; }

    // Sets the area to grab, in source coordinates, and measures one frame.
    // Asks nothing of the server, so it cannot fail: returns 0.
    int SetArea(int x, int y, int width, int height);
    // Tracks the damage of the area from now on, where the server has the
    // DAMAGE and XFixes extensions, the source is the root window and frames
    // come from shared memory. Returns true when it does; else grabs stay
    // whole. Call after SetArea.
    bool TrackDamage();
    bool TracksDamage() const { return damage_ != 0; }
    // The part of the area that the source and the screen show now (the
    // rest of a frame is black), in source coordinates.
    TRect VisibleArea() const { return visible_; }
    // Bytes of one row and of one frame of the area.
    int BytesPerLine() const { return bytesPerLine_; }
    size_t FrameSize() const { return size_t(bytesPerLine_) * size_t(area_.Height()); }

    // Grabs the area into a new lease. Returns 0, kBusy when every segment
    // of a full pool is out and none came back within the busy wait, or the
    // X error code of the failed request (failedCall names it); *out is set
    // only on success.
    static constexpr int kBusy = -2;
    int Grab(std::unique_ptr<X11FrameLease> *out, const char **failedCall);

    // Shared-memory segments in the pool (0 without MIT-SHM). Any thread.
    int SegmentCount() const;
    // The pool grows to at most this many bytes, and to at least
    // kMinSegments segments; with all of them out, Grab waits up to the busy
    // wait for one to come back. This bounds the memory that frames queued
    // further down (in the engine) can hold. Below that size the pool also
    // waits up to the busy wait for a segment before it grows.
    static constexpr size_t kMinSegments = 2;
    void SetMaxPoolBytes(size_t bytes) { maxPoolBytes_ = bytes; }
    void SetBusyWait(std::chrono::milliseconds wait) { busyWait_ = wait; }
    // A segment beyond the first that no grab has taken for this long was
    // wanted only while frames were held further down (a busy spell): the
    // next grab gives its memory back.
    void SetIdleRelease(std::chrono::milliseconds idle) { idleRelease_ = idle; }

    // The connection (for further queries on the grabbing thread, such as
    // the cursor image).
    Display *display() const { return dpy_.get(); }

    struct Pool;  // internal: the shared-memory segments

private:
    X11Grabber() = default;
    int GrabWhole(std::unique_ptr<X11FrameLease> *out, const char **failedCall);
    int GrabShm(std::unique_ptr<X11FrameLease> *out);
    // A segment to grab into: 0 with *index set, kBusy, or -1 (no shared
    // memory to be had).
    int TakeSegment(int *index);
    // Gives back the memory of one free segment beyond the first that has
    // not been taken for the idle release time.
    void ReleaseIdleSegment(std::chrono::steady_clock::time_point now);
    // Fetches into a segment only the rows it lacks (damage tracked).
    int GrabDamaged(std::unique_ptr<X11FrameLease> *out, const char **failedCall);
    // Rows [top, bottom) of the area into segment index; 0 or an X error code.
    int FetchRows(int index, int top, int bottom);
    // The rows of the area damaged since the last call; 0 or an X error code.
    int TakeDamage(TRowSpans *rows);
    // Every segment must be fetched whole at its next grab.
    void ForgetSegments();
    int GrabPlain(std::unique_ptr<X11FrameLease> *out);
    // The visible part into a black frame.
    int GrabPartial(std::unique_ptr<X11FrameLease> *out);
    // Reads the source's and the screen's size again and recomputes the
    // visible part; false when the source is gone (code set).
    bool Remeasure(int *code);
    // Takes the server's reports of size changes of the source and of the
    // root window; true when one arrived.
    bool SizeChanged();
    void ComputeVisible();

    std::shared_ptr<Display> dpy_;
    Window drawable_ = 0;
    Visual *visual_ = nullptr;
    TRect source_, root_, area_, visible_;
    X11PixelLayout layout_;
    int bytesPerLine_ = 0;
    bool shm_ = false;
    size_t maxPoolBytes_ = size_t(16) << 20;
    std::chrono::milliseconds busyWait_{100};
    std::chrono::milliseconds idleRelease_{10000};
    std::shared_ptr<Pool> pool_;
    unsigned long damage_ = 0;  // the Damage object; 0 when not tracking
    unsigned long region_ = 0;  // XFixes region the damage is moved into
    // The previous frame came from the damage-tracked path.
    bool changesKnown_ = false;
};
