// Silent recordings of the test X server through the engine with the job
// builder's option strings, read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/CaptureTestSupport.h"
#include "support/MediaProbe.h"
#include "support/Rgb.h"
#include "support/SharedState.h"
#include "support/TempDir.h"
#include "state/SharedState.h"
#include "platform/X11Display.h"
#include "encoder/FFEncoder.h"
#include "recording/EncoderEngine.h"
#include "recording/JobBuilder.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned long kBlue = 0x0000FF, kGreen = 0x00FF00, kRed = 0xFF0000;
// The scene: a blue screen, a green marker, a red square moving to and fro
// along a row inside every recorded area, and the pointer resting on blue.
constexpr int kMarkerX = 800, kMarkerY = 400, kMarkerW = 200, kMarkerH = 150;
constexpr int kMoverY = 800, kMoverSize = 100, kMoverFrom = 720, kMoverTo = 1380;
constexpr int kPointerX = 1300, kPointerY = 700;

class Scene {
public:
    Scene()
    {
        dpy_ = X11OpenDisplay().release();
        if (!dpy_)
            throw std::runtime_error("no X server");
        Window root = DefaultRootWindow(dpy_);
        Make(root, 0, 0, 1920, 1080, kBlue);
        Make(root, kMarkerX, kMarkerY, kMarkerW, kMarkerH, kGreen);
        mover_ = Make(root, kMoverFrom, kMoverY, kMoverSize, kMoverSize, kRed);
        XWarpPointer(dpy_, None, root, 0, 0, 0, 0, kPointerX, kPointerY);
        XSync(dpy_, False);
        thread_ = std::thread([this] {
            int x = kMoverFrom, step = 24;
            while (!stop_) {
                if (x + step < kMoverFrom || x + step + kMoverSize > kMoverTo)
                    step = -step;
                x += step;
                XMoveWindow(dpy_, mover_, x, kMoverY);
                XSync(dpy_, False);
                std::this_thread::sleep_for(40ms);
            }
        });
    }
    ~Scene()
    {
        stop_ = true;
        thread_.join();
        XCloseDisplay(dpy_);
    }

private:
    Window Make(Window root, int x, int y, int w, int h, unsigned long rgb)
    {
        XSetWindowAttributes a;
        a.override_redirect = True;
        a.background_pixel = rgb;
        Window win = XCreateWindow(dpy_, root, x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(dpy_, win);
        return win;
    }
    Display *dpy_;
    Window mover_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The recording's video as a decoder reads it.
struct RecordedVideo {
    int frames = 0, width = 0, height = 0, rateNum = 0, rateDen = 0;
    std::vector<double> pts;  // packet timestamps, in order
};

RecordedVideo ReadVideo(const std::string &path)
{
    RecordedVideo v;
    const TProbe p = Probe(path, true);
    v.width = p.Int("video", "width");
    v.height = p.Int("video", "height");
    v.frames = p.Int("video", "nb_read_frames");
    if (const TProbeStream *s = p.Find("video"))
        std::sscanf(s->at("avg_frame_rate").c_str(), "%d/%d", &v.rateNum, &v.rateDen);
    v.pts = VideoPacketTimes(path);
    std::sort(v.pts.begin(), v.pts.end());
    return v;
}

// Decoded colours within this of what was drawn.
constexpr int kNear = 59;

class CaptureRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveDisplay())
            GTEST_SKIP() << "no X server";
        register_gdi_capture();
        ResetSharedState();
        pub::CaptureMode = TCaptureMode::Region;
        pub::AudioDeviceIndex = 0;  // no sound
        pub::WatermarkMode = TWatermarkMode::Off;
        encoder_ = std::make_unique<TFFEncoder>(nullptr);
        ASSERT_TRUE(encoder_->LoadAVLib("")) << encoder_->LastErrMsg();
        target_.Encoder = encoder_.get();
        target_.PauseFlag = &pauseFlag_;
        target_.RecordCursor = true;
        target_.ShowMessage = [this](const std::string &m) { message_ = m; };
    }
    void TearDown() override
    {
        encoder_.reset();
    }
    // Records the area for `seconds`, with a pause of `pause` seconds in the
    // middle when asked.
    std::string Record(const char *name, int left, int top, int w, int h, int seconds, int pause = 0)
    {
        std::string path = dir_ / (std::string(name) + ".mp4");
        EXPECT_TRUE(StartRecordingJob(target_, path, left, top, w, h)) << message_;
        auto run = std::chrono::seconds(seconds - pause);
        if (pause) {
            std::this_thread::sleep_for(run / 2);
            TEncoderEngine engine(target_);
            engine.Pause();
            std::this_thread::sleep_for(std::chrono::seconds(pause));
            engine.Resume();
            std::this_thread::sleep_for(run - run / 2);
        } else {
            std::this_thread::sleep_for(run);
        }
        encoder_->Stop(true);
        encoder_->ClearTasks();
        return path;
    }
    // The scene's marker, mover row and pointer seen through an area at
    // (left, top).
    void CheckPicture(const std::string &path, int left, int top, int w, int h)
    {
        std::vector<uint8_t> f = DecodeFrameAt(path, 5.0, w, h);
        ASSERT_FALSE(f.empty());
        int mx = kMarkerX - left, my = kMarkerY - top;
        EXPECT_TRUE(Near(RgbAt(f.data(), w, mx + 10, my + 10), kGreen, kNear));
        EXPECT_TRUE(Near(RgbAt(f.data(), w, mx + kMarkerW - 10, my + kMarkerH - 10), kGreen, kNear));
        EXPECT_TRUE(Near(RgbAt(f.data(), w, mx - 10, my - 10), kBlue, kNear));
        EXPECT_TRUE(Near(RgbAt(f.data(), w, mx + kMarkerW + 10, my + kMarkerH + 10), kBlue, kNear));
        // The red square is somewhere on its row.
        int red = 0;
        for (int x = 0; x < w; x++)
            red += Near(RgbAt(f.data(), w, x, kMoverY + kMoverSize / 2 - top), kRed, kNear);
        EXPECT_GT(red, kMoverSize / 2);
        // The cursor is drawn around the pointer, nowhere else near it.
        int px = kPointerX - left, py = kPointerY - top, marked = 0, strayed = 0;
        for (int y = -8; y <= 8; y++)
            for (int x = -8; x <= 8; x++) {
                marked += !Near(RgbAt(f.data(), w, px + x, py + y), kBlue, kNear);
                strayed += !Near(RgbAt(f.data(), w, px + x + 60, py + y), kBlue, kNear);
            }
        EXPECT_GT(marked, 20);
        EXPECT_EQ(strayed, 0);
    }

    TempDir dir_;
    std::string message_;
    std::atomic<int32_t> pauseFlag_{0};
    std::unique_ptr<TFFEncoder> encoder_;
    TJobTarget target_;
};

TEST_F(CaptureRecord, FullScreenAndRegionForTenSeconds)
{
    Scene scene;
    struct Case {
        const char *name;
        int left, top, w, h;
    };
    for (Case tc : {Case{"full", 0, 0, 1920, 1080}, Case{"region", 700, 300, 800, 600}}) {
        SCOPED_TRACE(tc.name);
        std::string path = Record(tc.name, tc.left, tc.top, tc.w, tc.h, 10);
        RecordedVideo p = ReadVideo(path);
        EXPECT_EQ(p.width, tc.w);
        EXPECT_EQ(p.height, tc.h);
        EXPECT_NEAR(p.frames, 150, 2);
        EXPECT_GT(p.rateDen, 0);
        EXPECT_EQ(p.rateNum, 15 * p.rateDen);
        CheckPicture(path, tc.left, tc.top, tc.w, tc.h);
    }
}

TEST_F(CaptureRecord, APauseIsCutOutWithoutATimestampJump)
{
    Scene scene;
    LogRecorder log(AV_LOG_INFO);
    std::string path = Record("paused", 700, 300, 800, 600, 10, 3);
    RecordedVideo p = ReadVideo(path);
    EXPECT_NEAR(p.frames, 105, 3);  // 10 s less the 3 s pause, at 15 fps
    ASSERT_GT(p.pts.size(), 2u);
    double widest = 0;
    for (size_t i = 1; i < p.pts.size(); i++)
        widest = std::max(widest, p.pts[i] - p.pts[i - 1]);
    EXPECT_LT(widest, 0.2);
    // One report covers the pause (45 slots); a busy machine may add reports
    // of a slot or two elsewhere.
    int pauseReports = 0;
    for (const auto &line : log.Lines()) {
        int lost = 0;
        if (std::sscanf(line.text.c_str(), "We lost %d frames.", &lost) == 1 && lost >= 30)
            pauseReports++;
    }
    EXPECT_EQ(pauseReports, 1) << log.Dump();
}

}  // namespace
