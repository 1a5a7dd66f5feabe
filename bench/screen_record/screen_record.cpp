// Benchmark helper.
//   kestrova_screen_record scene [moving|still|typing|output|video]
//       paints on $DISPLAY until killed: boxes moving about (the default);
//       a still desktop whose only change is a clock once a second; a
//       terminal where a fast typist types (8 characters a second, the text
//       cursor blinking); a terminal printing two characters every 33 ms; or
//       full-motion video (every pixel changes at 60 pictures a second);
//   kestrova_screen_record record <seconds> <file.mp4> [15|30|60]
//       records the whole screen at that rate (15) to an mp4 at 2000k
//       through the capture device and the engine, with the job builder's
//       option strings, and prints "dropped=<frames dropped or slots lost>".
extern "C" {
#include <libavutil/log.h>
}

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "state/SharedState.h"
#include "capture/CaptureDevice.h"
#include "encoder/FFEncoder.h"
#include "recording/JobBuilder.h"

namespace {

std::atomic<int> g_dropped{0};

void CountDrops(void *avcl, int level, const char *fmt, va_list vl)
{
    if (level <= AV_LOG_ERROR && std::strstr(fmt, "frame dropped"))
        g_dropped++;
    if (std::strstr(fmt, "We lost %d frames")) {
        va_list copy;
        va_copy(copy, vl);
        g_dropped += va_arg(copy, int);
        va_end(copy);
    }
    // Errors, and the device's count of its shared-memory frames at close.
    if (level <= AV_LOG_ERROR || std::strstr(fmt, "Count of SHM"))
        av_log_default_callback(avcl, AV_LOG_ERROR, fmt, vl);
}

// An override-redirect window of that colour, mapped.
Window Box(Display *dpy, int x, int y, int w, int h, unsigned long rgb)
{
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = rgb;
    Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, win);
    return win;
}

// A desktop with a few windows; a clock's worth of pixels changes once a
// second.
int StillScene(Display *dpy)
{
    const unsigned long colours[] = {0x3060A0, 0xE0E0E0, 0x202020, 0xF0C040};
    for (int i = 0; i < 4; i++)
        Box(dpy, 100 + i * 350, 120 + i * 90, 700, 500, colours[i]);
    Window clock = Box(dpy, 1800, 1050, 100, 24, 0x000000);
    GC gc = XCreateGC(dpy, clock, 0, nullptr);
    XSetForeground(dpy, gc, 0xFFFFFF);
    XSetBackground(dpy, gc, 0x000000);
    XSync(dpy, False);
    for (long t = 0;; t++) {
        char text[32];
        std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
        XDrawImageString(dpy, clock, gc, 10, 17, text, int(std::strlen(text)));
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// A terminal: two characters typed every 33 ms, line after line, over again
// from the top when the window is full.
// A terminal that prints text: two characters every interval, or, with
// blink, one character per interval and a block cursor after the text that
// blinks twice a second, as a terminal shows typing.
int TerminalScene(Display *dpy, std::chrono::milliseconds interval, bool blink)
{
    Box(dpy, 0, 0, 1920, 1080, 0x303030);
    Window term = Box(dpy, 200, 100, 1200, 800, 0x000000);
    GC gc = XCreateGC(dpy, term, 0, nullptr);
    XSetForeground(dpy, gc, 0x00FF00);
    XSetBackground(dpy, gc, 0x000000);
    XSync(dpy, False);
    const char text[] = "make -j2 && ./scripts/with-test-env.sh ctest --output-on-failure ";
    const int columns = 180, rows = 50, perStep = blink ? 1 : 2;
    const auto start = std::chrono::steady_clock::now();
    bool cursorShown = false;
    for (long t = 0;; t++) {
        const long at = t * perStep % (columns * rows);
        const int col = int(at % columns), row = int(at / columns);
        char chars[2];
        for (int i = 0; i < perStep; i++)
            chars[i] = text[(at + i) % (sizeof text - 1)];
        XDrawImageString(dpy, term, gc, 4 + col * 6, 14 + row * 15, chars, perStep);
        if (blink) {
            const long half =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count() /
                500;
            cursorShown = half % 2 == 0;
            XSetForeground(dpy, gc, cursorShown ? 0x00FF00 : 0x000000);
            XFillRectangle(dpy, term, gc, 4 + (col + 1) * 6, 3 + row * 15, 6, 13);
            XSetForeground(dpy, gc, 0x00FF00);
        }
        XSync(dpy, False);
        std::this_thread::sleep_for(interval);
    }
}

// Every pixel changes 60 times a second: noise drawn from a larger pixmap
// at a moving offset.
int VideoScene(Display *dpy)
{
    Window root = DefaultRootWindow(dpy);
    const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    const int margin = 256, depth = DefaultDepth(dpy, DefaultScreen(dpy));
    Window win = Box(dpy, 0, 0, w, h, 0);
    Pixmap noise = XCreatePixmap(dpy, root, unsigned(w + margin), unsigned(h + margin), unsigned(depth));
    GC gc = XCreateGC(dpy, noise, 0, nullptr);
    XImage *img = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), unsigned(depth), ZPixmap, 0, nullptr,
                               unsigned(w + margin), unsigned(h + margin), 32, 0);
    img->data = static_cast<char *>(std::malloc(size_t(img->bytes_per_line) * size_t(h + margin)));
    uint32_t seed = 12345;
    for (int y = 0; y < h + margin; y++)
        for (int x = 0; x < w + margin; x++) {
            seed = seed * 1664525u + 1013904223u;
            // Soft noise: blocks of colour with a little grain, as a video has.
            XPutPixel(img, x, y,
                      (uint32_t((x / 16 * 37 + y / 16 * 91) & 0xFF) << 16) | ((seed >> 24) & 0x3F) << 8 |
                          uint32_t((x + y) & 0xFF));
        }
    XPutImage(dpy, noise, gc, img, 0, 0, 0, 0, unsigned(w + margin), unsigned(h + margin));
    XDestroyImage(img);
    for (long t = 0;; t++) {
        XCopyArea(dpy, noise, win, gc, int(t * 7 % margin), int(t * 5 % margin), unsigned(w), unsigned(h), 0, 0);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

int Scene(const char *kind)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    if (std::strcmp(kind, "still") == 0)
        return StillScene(dpy);
    if (std::strcmp(kind, "typing") == 0)
        return TerminalScene(dpy, std::chrono::milliseconds(125), true);
    if (std::strcmp(kind, "output") == 0)
        return TerminalScene(dpy, std::chrono::milliseconds(33), false);
    if (std::strcmp(kind, "video") == 0)
        return VideoScene(dpy);
    Window root = DefaultRootWindow(dpy);
    int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    const unsigned long colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    Window boxes[6];
    for (int i = 0; i < 6; i++)
        boxes[i] = Box(dpy, 0, 0, 240, 180, colours[i]);
    for (long t = 0;; t++) {
        for (int i = 0; i < 6; i++) {
            int x = int((t * (7 + 3 * i) + i * 300) % (w - 240));
            int y = int((t * (5 + 2 * i) + i * 150) % (h - 180));
            XMoveWindow(dpy, boxes[i], x, y);
        }
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, int(t * 11 % w), int(t * 7 % h));
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int Record(int seconds, const char *path, int fps)
{
    av_log_set_level(AV_LOG_DEBUG);
    av_log_set_callback(CountDrops);
    register_gdi_capture();
    pub::CaptureMode = TCaptureMode::FullScreen;
    pub::AudioDeviceIndex = 0;
    pub::Container = TContainer::Mp4;
    pub::Quality = TQuality::Original;
    pub::WatermarkMode = TWatermarkMode::Off;
    pub::FrameRate = fps == 60 ? TFrameRate::Fps60 : fps == 30 ? TFrameRate::Fps30 : TFrameRate::Fps15;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    XCloseDisplay(dpy);

    std::atomic<int32_t> pauseFlag{0};
    TFFEncoder enc(nullptr);
    if (!enc.LoadAVLib("")) {
        std::fprintf(stderr, "%s\n", enc.LastErrMsg().c_str());
        return 1;
    }
    TJobTarget target;
    target.Encoder = &enc;
    target.PauseFlag = &pauseFlag;
    target.RecordCursor = true;
    target.ShowMessage = [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    if (!StartRecordingJob(target, path, 0, 0, w, h))
        return 1;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    enc.Stop(true);
    enc.ClearTasks();
    std::printf("dropped=%d\n", g_dropped.load());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "scene") == 0)
        return Scene(argc >= 3 ? argv[2] : "moving");
    if (argc >= 4 && std::strcmp(argv[1], "record") == 0)
        return Record(std::atoi(argv[2]), argv[3], argc >= 5 ? std::atoi(argv[4]) : 15);
    std::fprintf(stderr, "usage: %s scene [moving|still|typing|video] | record <seconds> <file.mp4> [15|30|60]\n",
                 argv[0]);
    return 2;
}
