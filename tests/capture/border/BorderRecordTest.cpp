// The border window and the mouse pictures in real recordings of the test X
// server: through the engine (the ring on screen while recording, its colour
// change after the first read, following a moved window, gone afterwards and
// never in the file) and through the device's own reads (the picture of the
// buttons held, exact to the pixel, at the cursor's place).
#include "support/Process.h"
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BorderTestSupport.h"
#include "support/CaptureTestSupport.h"
#include "support/Rgb.h"
#include "capture/CaptureDeviceBorder.h"
#include "capture/ButtonCursors.h"
#include "encoder/FFEncoder.h"
#include "platform/X11Cursor.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kGreen = 0x00FF00, kRed = 0xFF0000, kBlue = 0x0000FF;
// The recorded region, away from the areas that other tests record.
constexpr int kX = 1560, kY = 780, kW = 320, kH = 240;

// The video frames of a recording as RGB24 bytes, one after the other.
std::string DecodedRgb(const std::string &path)
{
    return ShellOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
}

// Decoded colours within this of what was drawn.
constexpr int kNear = 59;

class BorderRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!scene.dpy)
            GTEST_SKIP() << "no X server";
        register_gdi_capture();
        // Green below the captured region and its ring, so anything else in
        // a frame stands out.
        scene.Paint(kX - 20, kY - 20, kW + 40, kH + 40, kGreen);
    }
    XScene scene;
};

TEST_F(BorderRecording, RingOnScreenDuringTheRecordingAndNeverInIt)
{
    struct Case {
        const char *name;
        bool window;          // capture a window (moved while recording) instead of a region
        int ringX, ringY;     // where the ring starts
        int movedX, movedY;   // where it ends up after the move
        int width, height;
    };
    const Case cases[] = {
        {"region", false, kX - 2, kY - 2, kX - 2, kY - 2, kW, kH},
        {"window", true, 1308, 718, 1508, 778, 160, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Window captured = 0;
        std::string input = "video=0";
        std::string options = "-f gdicapture -framerate 15 -video_size " + std::to_string(c.width) + "x" +
                              std::to_string(c.height);
        if (c.window) {
            captured = scene.Paint(1300, 700, 400, 300, kGreen);
            input = "video=" + std::to_string(captured);
            options += " -capture_offset 10,20 -capture_flags showframe+client";
        } else {
            options += " -capture_offset " + std::to_string(kX) + "," + std::to_string(kY) +
                       " -capture_flags showframe";
        }
        TFFEncoder enc(nullptr);
        ASSERT_TRUE(enc.LoadAVLib("")) << enc.LastErrMsg();
        int task = enc.AddTask(input, {options});
        ASSERT_GE(task, 0) << enc.LastErrMsg();

        // The open shows the ring, red, around the area.
        Window ring = scene.BorderWindowAt(c.ringX, c.ringY);
        ASSERT_NE(ring, 0u);
        ExpectRing(scene, ring, c.ringX, c.ringY, c.width + 4, c.height + 4);
        EXPECT_EQ(scene.ScreenPixel(c.ringX, c.ringY), kRed);
        std::this_thread::sleep_for(700ms);
        EXPECT_EQ(scene.ScreenPixel(c.ringX, c.ringY), kRed);  // no read yet

        std::string path = dir / "rec.avi";
        ASSERT_GE(enc.SetOutput(task, path, {"-c:v mpeg4 -b:v 4000k"}), 0) << enc.LastErrMsg();
        ASSERT_TRUE(enc.Start(1)) << enc.LastErrMsg();
        // Reading has started: the ring turns blue.
        EXPECT_TRUE(WaitFor([&] { return scene.ScreenPixel(c.ringX, c.ringY) == kBlue; }, 5s));
        if (c.window) {
            XMoveWindow(scene.dpy, captured, 1500, 760);
            XSync(scene.dpy, False);
            EXPECT_TRUE(WaitFor(
                [&] {
                    XWindowAttributes a = scene.Attributes(ring);
                    return a.x == c.movedX && a.y == c.movedY;
                },
                2s));
        }
        EXPECT_TRUE(scene.TopMost(ring));
        std::this_thread::sleep_for(1s);
        enc.Stop(true);
        enc.ClearTasks();
        EXPECT_TRUE(scene.Gone(ring));
        EXPECT_EQ(scene.BorderWindowAt(c.movedX, c.movedY), 0u);

        // Every recorded pixel is the green below, nothing of the ring.
        std::string rgb = DecodedRgb(path);
        size_t frameBytes = size_t(c.width) * c.height * 3;
        ASSERT_GE(rgb.size(), frameBytes * 10);
        ASSERT_EQ(rgb.size() % frameBytes, 0u);
        size_t off = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            if (!Near(RgbAt(rgb, i), kGreen, kNear) && off++ == 0)
                ADD_FAILURE() << "pixel " << (i % frameBytes) / 3 << " of frame " << i / frameBytes << " is "
                              << int(uint8_t(rgb[i])) << "," << int(uint8_t(rgb[i + 1])) << ","
                              << int(uint8_t(rgb[i + 2]));
        }
        EXPECT_EQ(off, 0u);
        if (captured)
            XDestroyWindow(scene.dpy, captured);
    }
}

// Frames read straight from the device, as the engine reads them.
class ButtonPictures : public BorderRecording {
protected:
    static constexpr int W = kW, H = kH, X = kX, Y = kY;  // the captured area
    static constexpr int PointerX = X + 120, PointerY = Y + 100;

    void SetUp() override
    {
        BorderRecording::SetUp();
        if (IsSkipped())
            return;
        if (!HaveXTest(scene.dpy))
            GTEST_SKIP() << "no XTEST";
        InstallButtonCursors();
        XWarpPointer(scene.dpy, None, DefaultRootWindow(scene.dpy), 0, 0, 0, 0, PointerX, PointerY);
        XSync(scene.dpy, False);
    }
    // The next video frame, pixels as 0xRRGGBB.
    static std::vector<uint32_t> NextFrame(DeviceInput &in)
    {
        AVPacket *pkt = av_packet_alloc();
        std::vector<uint32_t> out;
        for (int tries = 0; tries < 10 && out.empty(); tries++) {
            int r = gdi_capture_format.read_packet(in.s, pkt);
            if (r == AVERROR(EAGAIN))
                continue;
            if (r < 0)
                break;
            if (pkt->size == W * H * 4) {
                out.resize(size_t(W) * H);
                const uint32_t *px = reinterpret_cast<const uint32_t *>(pkt->data);
                for (size_t i = 0; i < out.size(); i++)
                    out[i] = px[i] & 0xFFFFFF;
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        return out;
    }
    // Takes what is queued now, so that the next frame is grabbed later.
    static void Drain(DeviceInput &in)
    {
        in.s->flags |= AVFMT_FLAG_NONBLOCK;
        AVPacket *pkt = av_packet_alloc();
        while (gdi_capture_format.read_packet(in.s, pkt) >= 0)
            av_packet_unref(pkt);
        av_packet_free(&pkt);
        in.s->flags &= ~AVFMT_FLAG_NONBLOCK;
    }
};

TEST_F(ButtonPictures, TheHeldButtonsPictureAtTheCursorsPlace)
{
    TCursorState pointer;
    ASSERT_EQ(X11GetCursor(scene.dpy, &pointer), 0);
    ASSERT_TRUE(pointer.showing);
    // Where the pointer's top-left corner is in the frame.
    const int cx = PointerX - pointer.image.xhot - X, cy = PointerY - pointer.image.yhot - Y;

    struct Case {
        const char *name;
        std::vector<unsigned> buttons;  // X buttons: 1 left, 2 middle, 3 right
        const TCursorImage *picture;
    };
    const Case cases[] = {
        {"left", {1}, &CursorLeftButton},    {"released", {}, &pointer.image},
        {"right", {3}, &CursorRightButton},  {"both", {1, 3}, &CursorBothButtons},
        {"middle", {2}, &pointer.image},
    };
    for (bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "cursor recorded" : "cursor not recorded");
        // Without showframe: no border window either.
        DeviceInput in("video=0", {{"framerate", "15"},
                                   {"video_size", std::to_string(W) + "x" + std::to_string(H)},
                                   {"capture_offset", std::to_string(X) + "," + std::to_string(Y)},
                                   {"capture_flags", recorded ? "cursor" : "0"}});
        ASSERT_EQ(in.Open(), 0);
        EXPECT_EQ(in.ctx()->FrameForm, nullptr);
        EXPECT_EQ(scene.BorderWindowAt(X - 2, Y - 2), 0u);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<uint32_t> expected(size_t(W) * H, kGreen);
            if (recorded) {
                TIconTarget dc{reinterpret_cast<uint8_t *>(expected.data()), W, H, W * 4, 32, false};
                ASSERT_TRUE(DrawIcon(dc, cx, cy, *c.picture));
                for (uint32_t &p : expected)
                    p &= 0xFFFFFF;
            }
            HeldButtons held(scene.dpy, c.buttons);
            NextFrame(in);  // starts the grabbing on the first pass
            std::this_thread::sleep_for(150ms);
            Drain(in);
            for (int i = 0; i < 3; i++) {
                std::vector<uint32_t> frame = NextFrame(in);
                ASSERT_EQ(frame.size(), expected.size());
                EXPECT_TRUE(frame == expected) << "frame " << i;
            }
        }
    }
}

}  // namespace

namespace {

TEST_F(ButtonPictures, ThroughTheEngineWhileTheLeftButtonIsHeld)
{
    TCursorState pointer;
    ASSERT_EQ(X11GetCursor(scene.dpy, &pointer), 0);
    const int cx = PointerX - pointer.image.xhot - X, cy = PointerY - pointer.image.yhot - Y;
    TempDir dir;
    std::string path = dir / "left.avi";
    {
        HeldButtons held(scene.dpy, {1});
        TFFEncoder enc(nullptr);
        ASSERT_TRUE(enc.LoadAVLib("")) << enc.LastErrMsg();
        int task = enc.AddTask("video=0", {"-f gdicapture -framerate 15 -video_size 320x240 -capture_offset " +
                                           std::to_string(X) + "," + std::to_string(Y) + " -capture_flags cursor"});
        ASSERT_GE(task, 0) << enc.LastErrMsg();
        ASSERT_GE(enc.SetOutput(task, path, {"-c:v mpeg4 -b:v 4000k"}), 0) << enc.LastErrMsg();
        ASSERT_TRUE(enc.Start(1)) << enc.LastErrMsg();
        std::this_thread::sleep_for(1500ms);
        enc.Stop(true);
        enc.ClearTasks();
    }
    std::string rgb = DecodedRgb(path);
    const size_t frameBytes = size_t(W) * H * 3;
    ASSERT_GE(rgb.size(), frameBytes * 10);
    auto at = [&](size_t frame, int x, int y) { return frame * frameBytes + (size_t(y) * W + size_t(x)) * 3; };
    for (size_t f = 0; f < rgb.size() / frameBytes; f++) {
        SCOPED_TRACE(f);
        // The left button orange, the right one and the body light blue,
        // around them the green below.
        EXPECT_TRUE(Near(RgbAt(rgb, at(f, cx + 12, cy + 8)), 0xFF8C1A, kNear));
        EXPECT_TRUE(Near(RgbAt(rgb, at(f, cx + 20, cy + 8)), 0x9FD8F7, kNear));
        EXPECT_TRUE(Near(RgbAt(rgb, at(f, cx + 15, cy + 22)), 0x9FD8F7, kNear));
        EXPECT_TRUE(Near(RgbAt(rgb, at(f, cx + 40, cy + 8)), kGreen, kNear));
    }
}

}  // namespace
