// Benchmark helper.
//   kestrova_screen_record scene
//       paints moving content on $DISPLAY until killed;
//   kestrova_screen_record record <seconds> <file.mp4>
//       records the whole screen at 15 fps to an mp4 at 2000k through the
//       capture device and the engine, with the job builder's option
//       strings, and prints "dropped=<frames the device dropped>".
extern "C" {
#include <libavutil/log.h>
}

#include <X11/Xlib.h>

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
    // Errors, and the device's count of its shared-memory frames at close.
    if (level <= AV_LOG_ERROR || std::strstr(fmt, "Count of SHM"))
        av_log_default_callback(avcl, AV_LOG_ERROR, fmt, vl);
}

int Scene()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    Window root = DefaultRootWindow(dpy);
    int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    XSetWindowAttributes a;
    a.override_redirect = True;
    const unsigned long colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    Window boxes[6];
    for (int i = 0; i < 6; i++) {
        a.background_pixel = colours[i];
        boxes[i] = XCreateWindow(dpy, root, 0, 0, 240, 180, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(dpy, boxes[i]);
    }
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

int Record(int seconds, const char *path)
{
    av_log_set_level(AV_LOG_DEBUG);
    av_log_set_callback(CountDrops);
    register_gdi_capture();
    pub::CaptureMode = TCaptureMode::FullScreen;
    pub::AudioDeviceIndex = 0;
    pub::Container = TContainer::Mp4;
    pub::Quality = TQuality::Original;
    pub::WatermarkMode = TWatermarkMode::Off;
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
        return Scene();
    if (argc >= 4 && std::strcmp(argv[1], "record") == 0)
        return Record(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: %s scene | record <seconds> <file.mp4>\n", argv[0]);
    return 2;
}
