// Where the capture device's frames come from. The screen thread keeps the
// frame grid, the pauses and the packet queue (CaptureDeviceScreen.cpp); a
// screen source only opens on an area, hands over one frame for each grid
// tick and closes when destroyed. The X server is one source
// (X11ScreenSource.cpp); a desktop's screen-cast stream is the other
// (PipeWireScreenSource.cpp), taken when the device is given its stream.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "platform/RowSpans.h"
#include "platform/X11Cursor.h"
#include "platform/X11Screen.h"

struct AVFormatContext;

// What the device asks of a source when it opens one, from its options.
struct TScreenRequest {
    uint32_t window = 0;          // X window id; 0 the whole screen
    bool client = false;          // the window's client area rather than its frame
    bool cursor = false;          // the pointer is wanted in the frames
    bool damage = true;           // fetch only what changed, where the source can tell
    AVRational framerate{15, 1};  // the grid's rate
    // A desktop's screen cast instead of the X server: the PipeWire remote
    // (the caller keeps this descriptor) and the node of the picture.
    int pipewireFd = -1;
    uint32_t pipewireNode = 0;
};

// The layout of every frame of an opened source.
struct TScreenFormat {
    int32_t bitsPerPixel = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    int32_t bytesPerLine = 0;
};

// An open source. Used by the screen thread only (not thread-safe);
// destroying it closes it.
class TScreenSource {
public:
    virtual ~TScreenSource() = default;
    // The size of the whole source (the screen or the window) in pixels.
    virtual void Size(int32_t *width, int32_t *height) = 0;
    // Takes the area [x, x + width) x [y, y + height), which lies inside the
    // source, from now on and reports the frames' layout. Returns 0, or a
    // negative code after logging why on s.
    virtual int SetArea(AVFormatContext *s, int32_t x, int32_t y, int32_t width, int32_t height,
                        TScreenFormat *format) = 0;
    // The area as it is now, for one grid tick, in a reference-counted
    // buffer of bytesPerLine * height bytes which the caller may draw on. Returns 0;
    // AVERROR(EAGAIN) when no frame buffer is free yet (the tick is
    // skipped); or another negative code with *call naming the failed call
    // and *syserr its error code.
    virtual int Grab(AVBufferRef **frame, const char **call, long *syserr) = 0;
    // The rows of the frame Grab gave last that may differ from the one it
    // gave before; false when any row may (a source that cannot tell).
    virtual bool ChangedRows(TRowSpans *rows) { return false; }
    // The caller drew over rows [top, bottom) of frame, one Grab gave (the
    // cursor): a source that reuses the memory must show them undrawn in a
    // later frame.
    virtual void DrewOver(AVBufferRef *frame, int top, int bottom) {}
    // The pointer now, for the device to draw into the frame; a source whose
    // frames already show it reports it hidden. Returns 0 or the error code
    // of the failed request.
    virtual long GetCursor(TCursorState *cursor) = 0;
    // The captured window's rectangle in root coordinates (its client area
    // or its frame, as the source was opened). Returns 0 or an error code.
    virtual long WindowRect(TRect *rect) = 0;
    // Shared-memory segments in use, for the leak report of read and close.
    virtual int SegmentCount() = 0;
};

// Opens a source; logs its own errors on s and returns 0 or a negative
// error code.
using TScreenSourceOpener = int (*)(AVFormatContext *s, const TScreenRequest &request,
                                    std::unique_ptr<TScreenSource> *source);

// The screen cast of request.pipewireFd and pipewireNode (PipeWireScreenSource.cpp).
// Its frames show the cursor as the portal was asked to; it has no windows.
int OpenPipeWireScreenSource(AVFormatContext *s, const TScreenRequest &request,
                             std::unique_ptr<TScreenSource> *source);

// The X server's root window or the given window.
int OpenX11ScreenSource(AVFormatContext *s, const TScreenRequest &request, std::unique_ptr<TScreenSource> *source);
