// Recording only what changed: the pictures in the file are those a whole
// grab of the same still moment gives, after small changes, with a moving
// cursor and after a window closed; with damage tracked, with it turned off,
// and on a server without the DAMAGE extension.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "capture/CaptureDevice.h"
#include "encoder/AvPtr.h"
#include "encoder/FFEncoder.h"
#include "encoder/VideoConvert.h"
#include "platform/X11Cursor.h"
#include "platform/X11Display.h"
#include "platform/X11Screen.h"
#include "support/CaptureTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestXServer.h"

namespace {

// The area: odd offsets, so that a change at an odd screen row is an odd
// row of the picture too, where a chroma row is shared with its neighbour.
constexpr int kLeft = 101, kTop = 51, kWidth = 320, kHeight = 240;
// Long enough for a change to reach several frames at 15 a second.
constexpr auto kSettle = std::chrono::milliseconds(450);

using Picture = std::vector<uint8_t>;  // yuv420p planes, rows unpadded

// The screen's area now, whole, with the cursor drawn where the device
// draws it, converted as the engine converts.
Picture WholeGrab(bool cursor)
{
    X11Grabber::OpenError err;
    auto g = X11Grabber::Open(0, true, &err);
    if (!g)
        return {};
    g->SetArea(kLeft, kTop, kWidth, kHeight);
    std::unique_ptr<X11FrameLease> lease;
    const char *call = "";
    if (g->Grab(&lease, &call) != 0)
        return {};
    if (cursor) {
        TCursorState cur;
        if (X11GetCursor(g->display(), &cur) == 0 && cur.showing) {
            TIconTarget dc;
            dc.data = lease->data;
            dc.width = kWidth;
            dc.height = kHeight;
            dc.stride = g->BytesPerLine();
            DrawIcon(dc, cur.x - cur.image.xhot - kLeft, cur.y - cur.image.yhot - kTop, cur.image);
        }
    }
    kav::FramePtr src = kav::MakeFrame();
    src->format = AV_PIX_FMT_BGR0;
    src->width = kWidth;
    src->height = kHeight;
    src->data[0] = lease->data;
    src->linesize[0] = g->BytesPerLine();
    kav::TFramePool pool;
    kav::FramePtr dst = pool.Get(AV_PIX_FMT_YUV420P, kWidth, kHeight);
    kav::TVideoConverter conv;
    if (conv.Convert(src.get(), dst.get()) < 0)
        return {};
    Picture out(size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, kWidth, kHeight, 1)));
    av_image_copy_to_buffer(out.data(), int(out.size()), dst->data, dst->linesize, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                            1);
    return out;
}

// Rows of the first difference between two pictures, for the message.
std::string FirstDifference(const Picture &got, const Picture &want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " against " + std::to_string(want.size());
    const size_t luma = size_t(kWidth) * kHeight;
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i]) {
            if (i < luma)
                return "luma row " + std::to_string(i / kWidth) + " column " + std::to_string(i % kWidth);
            return "chroma byte " + std::to_string(i - luma);
        }
    return "none";
}

// The box around the luma pixels in which two pictures differ, as
// {width, height}; {0, 0} when they are the same.
std::pair<int, int> DifferingBox(const Picture &a, const Picture &b)
{
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if (a[size_t(y) * kWidth + x] != b[size_t(y) * kWidth + x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? std::pair(0, 0) : std::pair(right - left + 1, bottom - top + 1);
}

// Damage tracked into raw pictures, or into lossless H.264 (where the
// unchanged pictures are written as repeats); not tracked; not offered.
enum class Mode { Damage, DamageH264, DamageOff, ServerWithoutDamage };

class CaptureDamage : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        std::vector<std::string> extra;
        if (GetParam() == Mode::ServerWithoutDamage)
            extra = {"-extension", "DAMAGE"};
        server_ = std::make_unique<TestXServer>("640x480x24", extra);
        if (!server_->Running())
            GTEST_SKIP() << "no Xvfb";
        display_ = std::make_unique<ScopedEnv>("DISPLAY", server_->Display());
        dpy_ = X11OpenDisplay().release();
        ASSERT_TRUE(dpy_);
        register_gdi_capture();
        // A background with a different value in every pixel around, so
        // that a row put in the wrong place shows. The server paints it
        // from a pixmap, also where a closed window uncovers it.
        Window root = DefaultRootWindow(dpy_);
        pixmap_ = XCreatePixmap(dpy_, root, 640, 480, 24);
        gc_ = XCreateGC(dpy_, pixmap_, 0, nullptr);
        XImage *img = XCreateImage(dpy_, DefaultVisual(dpy_, 0), 24, ZPixmap, 0, nullptr, 640, 480, 32, 0);
        img->data = static_cast<char *>(std::malloc(size_t(img->bytes_per_line) * 480));
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                XPutPixel(img, x, y, (uint32_t(x * 7 + y) & 0xFF) << 16 | (uint32_t(y * 5) & 0xFF) << 8 | (x ^ y));
        XPutImage(dpy_, pixmap_, gc_, img, 0, 0, 0, 0, 640, 480);
        XDestroyImage(img);
        XSetWindowAttributes a;
        a.override_redirect = True;
        a.background_pixmap = pixmap_;
        background_ = XCreateWindow(dpy_, root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWOverrideRedirect | CWBackPixmap, &a);
        XMapRaised(dpy_, background_);
        XWarpPointer(dpy_, None, root, 0, 0, 0, 0, 600, 460);
        XSync(dpy_, False);
    }
    void TearDown() override
    {
        if (dpy_) {
            XFreeGC(dpy_, gc_);
            XFreePixmap(dpy_, pixmap_);
            XCloseDisplay(dpy_);
        }
    }

    // Starts recording the area into a raw yuv420p file (an H.264 one).
    void Start()
    {
        ASSERT_TRUE(encoder_.LoadAVLib("")) << encoder_.LastErrMsg();
        std::string in = "-f gdicapture -framerate 15 -video_size " + std::to_string(kWidth) + "x" +
                         std::to_string(kHeight) + " -capture_offset " + std::to_string(kLeft) + "," +
                         std::to_string(kTop) + " -capture_flags client+cursor";
        if (GetParam() == Mode::DamageOff)
            in += " -damage 0";
        const int task = encoder_.AddTask("video=0", {in});
        ASSERT_GE(task, 0) << encoder_.LastErrMsg();
        const char *out = GetParam() == Mode::DamageH264 ? "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -g 15"
                                                         : "-c:v rawvideo -pix_fmt yuv420p";
        if (GetParam() == Mode::DamageH264)
            path_ = dir_ / "damage.mp4";
        ASSERT_GE(encoder_.SetOutput(task, path_, {out}), 0) << encoder_.LastErrMsg();
        encoder_.OnProgress = [this](const TProgressInfo &p) { progress_ = p; };
        ASSERT_TRUE(encoder_.Start(1)) << encoder_.LastErrMsg();
    }
    std::vector<Picture> Stop()
    {
        encoder_.Stop(true);
        encoder_.ClearTasks();
        return DecodedPictures(path_, kWidth, kHeight, &packetSizes_);
    }
    // Waits for the change to reach the recording, then notes the whole
    // grab of the still screen under the step's name.
    void Settle(const std::string &step)
    {
        XSync(dpy_, False);
        std::this_thread::sleep_for(kSettle);
        steps_.push_back({step, WholeGrab(true)});
        ASSERT_FALSE(steps_.back().second.empty());
    }
    void Fill(int x, int y, int w, int h, unsigned long rgb)
    {
        XSetForeground(dpy_, gc_, rgb);
        XFillRectangle(dpy_, pixmap_, gc_, x, y, unsigned(w), unsigned(h));
        XClearArea(dpy_, background_, x, y, unsigned(w), unsigned(h), False);
    }

    std::unique_ptr<TestXServer> server_;
    std::unique_ptr<ScopedEnv> display_;
    Display *dpy_ = nullptr;
    Pixmap pixmap_ = 0;
    Window background_ = 0;
    GC gc_ = nullptr;
    TFFEncoder encoder_{nullptr};
    TempDir dir_;
    std::string path_ = dir_ / "damage.nut";
    std::vector<std::pair<std::string, Picture>> steps_;
    std::vector<int> packetSizes_;
    TProgressInfo progress_;
};

TEST_P(CaptureDamage, EachStillMomentMatchesAWholeGrab)
{
    {
        X11Grabber::OpenError err;
        auto g = X11Grabber::Open(0, true, &err);
        ASSERT_TRUE(g);
        g->SetArea(kLeft, kTop, kWidth, kHeight);
        EXPECT_EQ(g->TrackDamage(), GetParam() != Mode::ServerWithoutDamage);
    }
    Start();
    Settle("start");
    // A few characters' worth typed at odd and even rows, one at the
    // area's bottom edge, one half outside it.
    const struct {
        int x, y, w, h;
        unsigned long rgb;
    } marks[] = {
        {kLeft + 13, kTop + 7, 9, 5, 0xFFFFFF},     {kLeft + 40, kTop + 8, 7, 3, 0x000000},
        {kLeft + 200, kTop + 121, 11, 1, 0xFF0000}, {kLeft + 5, kTop + kHeight - 1, 30, 4, 0x00FF00},
        {kLeft - 4, kTop + 60, 8, 9, 0x0000FF},
    };
    for (size_t i = 0; i < std::size(marks); i++) {
        Fill(marks[i].x, marks[i].y, marks[i].w, marks[i].h, marks[i].rgb);
        Settle("mark " + std::to_string(i));
    }
    // The pointer crosses the area and rests inside it: no trail behind.
    Window root = DefaultRootWindow(dpy_);
    for (int i = 0; i <= 12; i++) {
        XWarpPointer(dpy_, None, root, 0, 0, 0, 0, kLeft + 10 + i * 23, kTop + 15 + i * 17);
        XSync(dpy_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    Settle("pointer at rest");
    // A window over the still background, then closed.
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = 0xC0C020;
    Window win = XCreateWindow(dpy_, root, kLeft + 50, kTop + 31, 151, 97, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy_, win);
    Settle("window open");
    XDestroyWindow(dpy_, win);
    Settle("window closed");

    const std::vector<Picture> pictures = Stop();
    ASSERT_GT(pictures.size(), 30u);
    ASSERT_NE(steps_[steps_.size() - 2].second, steps_.back().second) << "the window never showed";
    // Each still moment is in the file as the whole grab shows it.
    for (const auto &[step, want] : steps_) {
        SCOPED_TRACE(step);
        bool found = false;
        for (const Picture &p : pictures)
            found = found || p == want;
        EXPECT_TRUE(found);
    }
    // While the pointer moves, each picture is the still one with the cursor
    // in one place: no copy of it left behind.
    TCursorState cur;
    ASSERT_EQ(X11GetCursor(dpy_, &cur), 0);
    const Picture &before = steps_[std::size(marks)].second;
    const Picture &after = steps_[std::size(marks) + 1].second;
    auto first = std::find(pictures.begin(), pictures.end(), before);
    auto last = std::find(first, pictures.end(), after);
    ASSERT_GT(last - first, 3) << "too few pictures of the moving pointer";
    for (auto p = first; p != last; ++p) {
        const auto [w, h] = DifferingBox(*p, before);
        EXPECT_LE(w, cur.image.width) << "picture " << (p - pictures.begin());
        EXPECT_LE(h, cur.image.height) << "picture " << (p - pictures.begin());
    }
    // And the recording ends on the last one, exactly.
    EXPECT_EQ(FirstDifference(pictures.back(), steps_.back().second), "none");
    // Every slot holds a picture; in H.264 most of the still ones are
    // repeats, not pictures for the encoder.
    EXPECT_EQ(packetSizes_.size(), pictures.size());
    EXPECT_EQ(progress_.FrameNumber, std::ssize(pictures));
    if (GetParam() == Mode::DamageH264)
        EXPECT_GT(progress_.RepeatedFrames, std::ssize(pictures) / 2);
    else
        EXPECT_EQ(progress_.RepeatedFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CaptureDamage,
                         ::testing::Values(Mode::Damage, Mode::DamageH264, Mode::DamageOff, Mode::ServerWithoutDamage),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             switch (info.param) {
                             case Mode::Damage: return "Damage";
                             case Mode::DamageH264: return "DamageH264";
                             case Mode::DamageOff: return "DamageOff";
                             default: return "ServerWithoutDamage";
                             }
                         });

}  // namespace
