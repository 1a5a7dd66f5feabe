// The picture of a screen-cast stream from PipeWire (on Wayland desktops the
// ScreenCast portal hands out such a stream).
//
// The stream runs on a thread of its own. Each picture the compositor sends
// (it sends one only when the screen changed) is copied once, the requested
// area only, into a frame that the stream keeps as its latest; the PipeWire
// buffer goes back to the compositor at once. A frame is never written once
// it is handed out, so a recorder that repeats it on its own frame grid takes
// the same frame again without copying it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RowSpans.h"

// Byte order of a 32-bit pixel in memory.
enum class TPwPixelFormat { Unknown, BGRx, BGRA, RGBx, RGBA };

// One picture: height rows of stride bytes, 4 bytes a pixel.
struct TPwFrame {
    std::vector<uint8_t> data;
    int width = 0, height = 0;
    int stride = 0;
    TPwPixelFormat format = TPwPixelFormat::Unknown;
    uint64_t serial = 0;  // 1 for the first picture of the stream, then counting
};

class PipeWireScreen {
public:
    // Connects to the PipeWire remote on fd (taken over, closed by the
    // stream) and to the screen-cast node. With maxRate, asks the desktop
    // for at most that many pictures a second (it draws and copies no more
    // than a recording uses). Returns null with *error set when PipeWire
    // refuses.
    static std::unique_ptr<PipeWireScreen> Open(int fd, uint32_t node, std::string *error, int maxRate = 0);
    ~PipeWireScreen();
    PipeWireScreen(const PipeWireScreen &) = delete;
    PipeWireScreen &operator=(const PipeWireScreen &) = delete;

    // Waits until the stream has agreed on the picture's size and format,
    // at most timeout. False with *error set on a timeout or when the stream
    // failed.
    bool WaitFormat(std::chrono::milliseconds timeout, std::string *error);
    // Waits until the first picture is there, at most timeout; the same
    // answers. The compositor may send it only once something on the screen
    // changes.
    bool WaitFirstFrame(std::chrono::milliseconds timeout, std::string *error);
    // Without waiting: whether the first picture is there, the stream has
    // failed (the reason in *error), or neither yet.
    enum class TFirstFrame { Waiting, Ready, Failed };
    TFirstFrame FirstFrameState(std::string *error);
    // Size and pixel format the stream negotiated (0 and Unknown before).
    int Width() const;
    int Height() const;
    TPwPixelFormat Format() const;
    // From now on only this area of the picture (in its pixels) is copied;
    // parts outside the picture stay black. Called once, after the first
    // picture: that picture is cut to the area at once, so Latest() never
    // returns a frame of another size afterwards.
    void SetArea(int x, int y, int width, int height);
    // The latest picture; null before the first one.
    std::shared_ptr<const TPwFrame> Latest() const;
    // The rows of the area that changed from the picture of serial before to
    // that of serial now, as the desktop's damage and the pointer's moves
    // say (the same serial: none). False when that is not known: the desktop
    // sends no damage, or the pictures are too far apart.
    bool ChangesBetween(uint64_t before, uint64_t now, TRowSpans *rows) const;
    // True when the stream ended or failed; *why says why.
    bool Failed(std::string *why) const;

private:
    PipeWireScreen();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The pixel format name for messages ("BGRx", ...).
const char *PwPixelFormatName(TPwPixelFormat format);
