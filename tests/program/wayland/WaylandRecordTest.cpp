// The real program on the headless Wayland desktop, driven the way a user's
// desktop key bindings drive it (`kestrova --toggle`, `kestrova --stop`),
// recording a window of this test that moves; the files are checked as a
// player decodes them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "platform/VirtualKeys.h"
#include "support/EventLoop.h"
#include "support/Process.h"
#include "support/Rgb.h"
#include "support/TempDir.h"
#include "support/TestBackends.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1280, kScreenH = 720;
// The band at the top where a bar moves; below it four still quadrants.
constexpr int kBand = 120;

// Decoded colours within this of what the window shows.
constexpr int kNear = 24;
const Rgb kQuadrants[4] = {{230, 30, 30}, {30, 200, 30}, {30, 30, 230}, {230, 230, 230}};

// Fills the screen: a white bar crossing a black band, four colours below.
class Mover : public QWidget {
public:
    Mover()
    {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { update(); });
        timer_.start(20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int w = width(), h = height();
        for (int i = 0; i < 4; ++i)
            p.fillRect((i % 2) * w / 2, kBand + (i / 2) * (h - kBand) / 2, w / 2 + 1, (h - kBand) / 2 + 1,
                       QColor(kQuadrants[i].r, kQuadrants[i].g, kQuadrants[i].b));
        p.fillRect(0, 0, w, kBand, Qt::black);
        const int x = int(clock_.elapsed() / 2 % (w - 100));
        p.fillRect(x, 0, 100, kBand, Qt::white);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
};

std::string Sway(const std::vector<std::string> &args)
{
    std::vector<std::string> cmd{"swaymsg"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    std::string out;
    RunCommand(cmd, &out);
    return out;
}

// The region overlay is on the screen: a second window of the program.
bool OverlayShown()
{
    const std::string tree = Sway({"-t", "get_tree"});
    const std::string id = "\"app_id\": \"org.kestrova.Kestrova\"";
    const size_t first = tree.find(id);
    return first != std::string::npos && tree.find(id, first + 1) != std::string::npos;
}

// The video's size as ffprobe prints it: "width,height\n".
std::string VideoSize(const std::string &file)
{
    std::string probe;
    RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                "csv=p=0", file},
               &probe);
    return probe;
}

// Frame times of the video as a player decodes them, in seconds.
std::vector<double> FrameTimes(const std::string &file)
{
    std::string out;
    RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of",
                "csv=p=0", file},
               &out);
    std::vector<double> t;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            t.push_back(std::atof(line.c_str()));
    return t;
}

// Decoded frames of the video, one every `step` frames, as RGB24 pictures.
struct Frames {
    int width = 0, height = 0;
    std::vector<std::string> pictures;
    Rgb At(size_t i, int x, int y) const
    {
        return RgbAt(reinterpret_cast<const uint8_t *>(pictures[i].data()), width, x, y);
    }
};

Frames Decode(const std::string &file, int width, int height, int step)
{
    std::string raw;
    RunCommand({"ffmpeg", "-v", "error", "-i", file, "-vf", "select=not(mod(n\\," + std::to_string(step) + "))",
                "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
               &raw);
    Frames f;
    f.width = width;
    f.height = height;
    const size_t size = size_t(width) * height * 3;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        f.pictures.push_back(raw.substr(at, size));
    return f;
}

// The x of the white bar in a picture's band row y (-1: none).
int BarAt(const Frames &f, size_t i, int y, int left, int width)
{
    for (int x = left; x < left + width; ++x) {
        const Rgb c = f.At(i, x, y);
        if (c.r > 200 && c.g > 200 && c.b > 200)
            return x;
    }
    return -1;
}

class WaylandRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run under scripts/wayland/session.sh";
        // A copy of its own, with its settings beside it.
        exe_ = dir / "kestrova";
        fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/kestrova", exe_);
        fs::copy(std::string(KESTROVA_BINARY_DIR) + "/Libs", dir / "Libs", fs::copy_options::recursive);
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "out");
        mover_.showFullScreen();
        ASSERT_TRUE(WaitUntil([this] { return mover_.isVisible() && mover_.width() == kScreenW; }, 5s));
    }

    // Starts the program with a capture mode and no sound, no watermark
    // (and the settings lines given).
    void Start(int captureMode, const std::string &settings = "")
    {
        std::ofstream(exe_ + ".ini") << "[cfg]\nfrom=" << captureMode << "\nsavedir=" << dir / "out"
                                     << "\nAudioChoseId=0\nshuiyingChose=1\n"
                                     << settings;
        program_ = std::make_unique<Program>(exe_, dir / "home");
        ASSERT_TRUE(WaitUntil(
            [] {
                return Sway({"-t", "get_tree"}).find("\"app_id\": \"org.kestrova.Kestrova\"") != std::string::npos;
            },
            30s))
            << program_->Stderr();
        // The main window floats over the screen; out of the way.
        // (The app id is the installed menu entry's name.)
        Sway({"[app_id=\"org.kestrova.Kestrova\"]", "move", "scratchpad"});
        Sway({"[app_id=\"org.kestrova.Kestrova\"]", "fullscreen", "disable"});
        mover_.showFullScreen();
        SpinFor(300ms);
    }

public:
    int Control(const char *option, std::string *err = nullptr)
    {
        return RunCommand({exe_, option}, nullptr, err);
    }

    // Starts a recording with toggle, pauses it after 3 s and resumes it
    // 3 s later; 3 s after that, the time since the file appeared.
    double RecordWithAPause(const std::function<int()> &toggle)
    {
        EXPECT_EQ(toggle(), 0);
        // The countdown runs, then the file is made.
        EXPECT_TRUE(WaitUntil([this] { return !Recordings().empty(); }, 20s)) << program_->Stderr();
        mover_.showFullScreen();
        const auto started = Clock::now();
        SpinFor(3s);
        EXPECT_EQ(toggle(), 0);  // pause
        SpinFor(3s);
        EXPECT_EQ(toggle(), 0);  // resume
        SpinFor(3s);
        return std::chrono::duration<double>(Clock::now() - started).count();
    }

    // The file's frames span the wall time without the 3 s of pause.
    static void ExpectPauseLeftOut(const std::vector<double> &t, double wall)
    {
        const double duration = t.back() - t.front() + 1.0 / 15;
        EXPECT_GT(duration, wall - 3.0 - 1.0) << "wall time " << wall;
        EXPECT_LT(duration, wall - 3.0 + 1.0) << "the pause is not left out; wall time " << wall;
    }

    // Stops the recording from the command line and waits until the program
    // says its file is complete; the file, or empty.
    std::string StopWhenSaved()
    {
        std::string err;
        EXPECT_EQ(Control("--stop", &err), 0) << err;
        if (!WaitUntil([this] { return program_->Stderr().find("kestrova: recording saved: ") != std::string::npos; },
                       20s) ||
            Recordings().empty())
            return std::string();
        return Recordings()[0].string();
    }

    std::vector<fs::path> Recordings() { return FilesIn(dir / "out"); }

protected:
    void TearDown() override
    {
        if (program_) {
            program_->Signal(SIGTERM);
            EXPECT_EQ(program_->Wait(), 0) << program_->Stderr();
        }
    }

    TempDir dir;
    std::string exe_;
    Mover mover_;
    std::unique_ptr<Program> program_;
};

// A full-screen recording started, paused, resumed and stopped from the
// command line holds the moving screen at 15 frames a second with the pause
// left out.
TEST_F(WaylandRecording, FullScreenHoldsTheMovingScreenAtFifteenFramesWithThePauseLeftOut)
{
    Start(0);
    std::string err;
    const double wall = RecordWithAPause([this] { return Control("--toggle"); });
    ASSERT_EQ(Control("--stop", &err), 0) << err;
    ASSERT_EQ(Recordings().size(), 1u);
    const std::string file = Recordings()[0].string();

    // 15 frames a second, each 1/15 s after the one before, for the time
    // recorded without the pause.
    const std::vector<double> t = FrameTimes(file);
    ASSERT_GT(t.size(), 60u) << program_->Stderr();
    int uneven = 0;
    for (size_t i = 1; i < t.size(); ++i)
        if (std::abs(t[i] - t[i - 1] - 1.0 / 15) > 0.002)
            ++uneven;
    EXPECT_EQ(uneven, 0);
    ExpectPauseLeftOut(t, wall);

    // The screen's content: the still quadrants, and a bar that moves from
    // one sampled frame to the next.
    const Frames f = Decode(file, kScreenW, kScreenH, 15);
    ASSERT_GT(f.pictures.size(), 4u);
    int moved = 0;
    for (size_t i = 0; i < f.pictures.size(); ++i) {
        SCOPED_TRACE("sampled frame " + std::to_string(i));
        const Rgb topLeft = f.At(i, kScreenW / 4, kBand + (kScreenH - kBand) / 4);
        const Rgb bottomRight = f.At(i, 3 * kScreenW / 4, kBand + 3 * (kScreenH - kBand) / 4);
        EXPECT_TRUE(Near(topLeft, kQuadrants[0], kNear)) << topLeft;
        EXPECT_TRUE(Near(bottomRight, kQuadrants[3], kNear)) << bottomRight;
        if (i > 0 && BarAt(f, i, kBand / 2, 0, kScreenW) != BarAt(f, i - 1, kBand / 2, 0, kScreenW))
            ++moved;
    }
    EXPECT_GE(moved, int(f.pictures.size()) - 2) << "the bar stood still in the file";

    // The desktop's token is kept, so its chooser is not shown again.
    EXPECT_TRUE(std::regex_search(ReadText(exe_ + ".ini"), std::regex("\nscreencast_token=[^\n]+\n")))
        << ReadText(exe_ + ".ini");
}

// A kept permission the desktop no longer knows (tokens are single-use,
// and a desktop may forget them): the recording goes on through the
// desktop's chooser, with no message, and the new permission is kept.
TEST_F(WaylandRecording, AKeptPermissionTheDesktopNoLongerKnowsLeadsToTheChooser)
{
    Start(0, "screencast_token=0e5b-forgotten-by-the-desktop\n");
    std::string err;
    ASSERT_EQ(Control("--toggle", &err), 0) << err;
    ASSERT_TRUE(WaitUntil([this] { return !Recordings().empty(); }, 20s)) << program_->Stderr();
    SpinFor(2s);
    ASSERT_EQ(Control("--stop", &err), 0) << err;
    EXPECT_EQ(program_->Stderr().find("桌面拒绝了屏幕录制"), std::string::npos) << program_->Stderr();
    const std::string settings = ReadText(exe_ + ".ini");
    EXPECT_TRUE(std::regex_search(settings, std::regex("\nscreencast_token=[^\n]+\n"))) << settings;
    EXPECT_EQ(settings.find("0e5b-forgotten-by-the-desktop"), std::string::npos) << settings;
}

// The output's mode and scale for a region test; the desktop's logical
// size is the mode divided by the scale.
struct TOutput {
    const char *name;
    int width, height;
    double scale;
};

void PrintTo(const TOutput &o, std::ostream *os)
{
    *os << o.name;
}

// Gives the session's output a mode and a scale.
void SetOutput(int width, int height, double scale)
{
    char factor[16];
    std::snprintf(factor, sizeof factor, "%g", scale);
    Sway({"output", "HEADLESS-1", "resolution", std::to_string(width) + "x" + std::to_string(height), "scale",
          factor});
}

class WaylandRegion : public WaylandRecording, public ::testing::WithParamInterface<TOutput> {
protected:
    void TearDown() override
    {
        WaylandRecording::TearDown();
        SetOutput(kScreenW, kScreenH, 1.0);
    }
};

// A region dragged on the still picture of the screen: the file holds that
// area of the screen and nothing else, in the output's own pixels whatever
// its scale.
TEST_P(WaylandRegion, RegionHoldsExactlyTheDraggedArea)
{
#ifndef KESTROVA_WL_POINTER
    GTEST_SKIP() << "no virtual pointer: wayland-scanner or libwayland-client was missing at build time";
#else
    const TOutput &out = GetParam();
    const std::string pointer = KESTROVA_WL_POINTER;
    SetOutput(out.width, out.height, out.scale);
    const int w = int(std::lround(out.width / out.scale)), h = int(std::lround(out.height / out.scale));
    mover_.showFullScreen();
    ASSERT_TRUE(WaitUntil([&] { return mover_.width() == w && mover_.height() == h; }, 5s))
        << "logical size " << mover_.width() << "x" << mover_.height();
    Start(1);
    std::string err;
    ASSERT_EQ(Control("--toggle", &err), 0) << err;
    // The overlay covers the screen with the still picture (a second window
    // of the program); drag across the middle of the four quadrants: 120 x 80
    // in the desktop's logical coordinates.
    ASSERT_TRUE(WaitUntil(OverlayShown, 20s)) << program_->Stderr();
    SpinFor(500ms);
    const int x0 = w / 2 - 60, y0 = kBand + (h - kBand) / 2 - 40;
    std::vector<std::string> drag{pointer, std::to_string(w), std::to_string(h),
                                  "move:" + std::to_string(x0 - 5) + "," + std::to_string(y0 - 5), "wait:200",
                                  "move:" + std::to_string(x0) + "," + std::to_string(y0), "down"};
    for (int i = 1; i <= 4; ++i)
        drag.push_back("move:" + std::to_string(x0 + 30 * i) + "," + std::to_string(y0 + 20 * i));
    drag.push_back("up");
    std::string moves;
    ASSERT_EQ(RunCommand(drag, &moves, &err), 0) << err;
    ASSERT_TRUE(WaitUntil([this] { return !Recordings().empty(); }, 20s)) << program_->Stderr();
    SpinFor(2s);
    ASSERT_EQ(Control("--stop", &err), 0) << err;
    const std::string file = Recordings()[0].string();

    // The output's pixels: the logical area times the scale.
    const int fw = int(std::lround(120 * out.scale)), fh = int(std::lround(80 * out.scale));
    const std::string probe = VideoSize(file);
    ASSERT_EQ(probe, std::to_string(fw) + "," + std::to_string(fh) + "\n") << program_->Stderr();
    const Frames f = Decode(file, fw, fh, 15);
    ASSERT_FALSE(f.pictures.empty());
    // Each quadrant's corner of the area, a few pixels in from its edges.
    const int in = int(std::lround(4 * out.scale));
    const int at[4][2] = {{in, in}, {fw - 1 - in, in}, {in, fh - 1 - in}, {fw - 1 - in, fh - 1 - in}};
    for (size_t i = 0; i < f.pictures.size(); ++i) {
        SCOPED_TRACE("sampled frame " + std::to_string(i));
        for (int q = 0; q < 4; ++q) {
            const Rgb c = f.At(i, at[q][0], at[q][1]);
            EXPECT_TRUE(Near(c, kQuadrants[q], kNear)) << "quadrant " << q << ": " << c;
        }
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandRegion,
                         ::testing::Values(TOutput{"Unscaled", kScreenW, kScreenH, 1.0},
                                           TOutput{"Scale2", kScreenW, kScreenH, 2.0},
                                           TOutput{"Scale1_5", 1920, 1080, 1.5}),
                         [](const ::testing::TestParamInfo<TOutput> &info) { return std::string(info.param.name); });

// Run in sessions whose ScreenCast backend is the tests' own (session.sh
// --screencast-test): it casts pictures of its own, as a monitor and as a
// window, with the pointer as metadata.
using TestBackendCast = WaylandRecording;

// A click in the region overlay asks the desktop for a window: its chooser
// names one (the backend picks its window of 640 x 480) and the file holds
// that window whole, not the screen shared for the overlay (1280 x 720),
// with the pointer the desktop sends as metadata drawn in.
TEST_F(TestBackendCast, AClickInTheOverlayRecordsTheWindowTheDesktopsChooserNames)
{
#ifndef KESTROVA_WL_POINTER
    GTEST_SKIP() << "no virtual pointer: wayland-scanner or libwayland-client was missing at build time";
#else
    auto choosers = [] { return CallTestBackend("ScreenCast", {"Choosers"}); };
    Start(1);
    std::string err;
    ASSERT_EQ(Control("--toggle", &err), 0) << err;
    ASSERT_TRUE(WaitUntil(OverlayShown, 20s)) << program_->Stderr();
    EXPECT_EQ(choosers(), "u 1\n") << "the screen for the overlay";
    const std::string screenSettings = ReadText(exe_ + ".ini");
    SpinFor(500ms);
    ASSERT_EQ(RunCommand({KESTROVA_WL_POINTER, std::to_string(kScreenW), std::to_string(kScreenH), "move:400,300",
                          "wait:200", "down", "wait:50", "up"},
                         nullptr, &err),
              0)
        << err;
    ASSERT_TRUE(WaitUntil([this] { return !Recordings().empty(); }, 20s)) << program_->Stderr();
    EXPECT_EQ(choosers(), "u 2\n") << "the window";
    SpinFor(2s);
    const std::string file = StopWhenSaved();
    ASSERT_FALSE(file.empty()) << program_->Stderr();

    const std::string probe = VideoSize(file);
    ASSERT_EQ(probe, "640,480\n") << program_->Stderr();
    // The window's picture: red above, blue below, a light band down the
    // middle; and the pointer, which the desktop sends as metadata (a green
    // square of 16 pixels whose top is at a quarter of the height, moving
    // right), drawn in where it is and nowhere else.
    const Frames f = Decode(file, 640, 480, 5);
    ASSERT_GT(f.pictures.size(), 3u);
    std::vector<int> pointerAt;
    for (size_t i = 0; i < f.pictures.size(); ++i) {
        SCOPED_TRACE("sampled frame " + std::to_string(i));
        EXPECT_TRUE(Near(f.At(i, 100, 100), Rgb{200, 40, 40}, kNear)) << f.At(i, 100, 100);
        EXPECT_TRUE(Near(f.At(i, 100, 380), Rgb{40, 40, 200}, kNear)) << f.At(i, 100, 380);
        EXPECT_TRUE(Near(f.At(i, 320, 100), Rgb{240, 240, 240}, kNear)) << f.At(i, 320, 100);
        int green = 0, first = -1;
        for (int x = 0; x < 640; ++x) {
            const Rgb c = f.At(i, x, 128);
            if (c.g > 180 && c.r < 100 && c.b < 100) {
                ++green;
                first = first < 0 ? x : first;
            }
        }
        EXPECT_GE(green, 12) << "the pointer is missing";
        EXPECT_LE(green, 20) << "the pointer left a trail";
        pointerAt.push_back(first);
    }
    EXPECT_GT(std::set<int>(pointerAt.begin(), pointerAt.end()).size(), pointerAt.size() / 2)
        << "the pointer stood still";
    // A window is chosen afresh each time: the permission kept is still the
    // screen's.
    EXPECT_EQ(ReadText(exe_ + ".ini"), screenSettings);
#endif
}

// Two monitors, the second at scale 2 (1280 x 720 pixels, 640 x 360 in the
// desktop's coordinates, right of the first): the desktop shares the second
// (the tests' backend says where it is), the overlay opens on it, and a
// region dragged there is recorded at that monitor's pixels.
TEST_F(TestBackendCast, ARegionOnTheSecondMonitorIsRecordedAtItsPixels)
{
#ifndef KESTROVA_WL_POINTER
    GTEST_SKIP() << "no virtual pointer: wayland-scanner or libwayland-client was missing at build time";
#else
    Sway({"create_output"});
    Sway({"output", "HEADLESS-2", "resolution", "1280x720", "position", "1280", "0", "scale", "2"});
    ASSERT_TRUE(WaitUntil([] { return Sway({"-t", "get_outputs"}).find("HEADLESS-2") != std::string::npos; }, 5s));
    CallTestBackend("ScreenCast", {"SetMonitor", "iiii", "1280", "0", "640", "360"});
    Start(1);
    std::string err;
    ASSERT_EQ(Control("--toggle", &err), 0) << err;
    ASSERT_TRUE(WaitUntil(OverlayShown, 20s)) << program_->Stderr();
    SpinFor(500ms);
    // The pointer moves over both monitors: 1920 x 720 in all. 200 x 200 on
    // the second monitor, from (100, 50) in its own coordinates.
    const int x0 = 1280 + 100, y0 = 50;
    std::vector<std::string> drag{KESTROVA_WL_POINTER,
                                  "1920",
                                  "720",
                                  "move:" + std::to_string(x0 - 5) + "," + std::to_string(y0 - 5),
                                  "wait:200",
                                  "move:" + std::to_string(x0) + "," + std::to_string(y0),
                                  "down"};
    for (int i = 1; i <= 4; ++i)
        drag.push_back("move:" + std::to_string(x0 + 50 * i) + "," + std::to_string(y0 + 50 * i));
    drag.push_back("up");
    ASSERT_EQ(RunCommand(drag, nullptr, &err), 0) << err;
    ASSERT_TRUE(WaitUntil([this] { return !Recordings().empty(); }, 20s)) << program_->Stderr();
    SpinFor(2s);
    const std::string file = StopWhenSaved();
    ASSERT_FALSE(file.empty()) << program_->Stderr();

    // The monitor's pixels: 400 x 400 from (200, 100) of its picture, which
    // is red above row 360 and blue below.
    const std::string probe = VideoSize(file);
    ASSERT_EQ(probe, "400,400\n") << program_->Stderr();
    const Frames f = Decode(file, 400, 400, 5);
    ASSERT_FALSE(f.pictures.empty());
    for (size_t i = 0; i < f.pictures.size(); ++i) {
        SCOPED_TRACE("sampled frame " + std::to_string(i));
        EXPECT_TRUE(Near(f.At(i, 10, 250), Rgb{200, 40, 40}, kNear)) << f.At(i, 10, 250);
        EXPECT_TRUE(Near(f.At(i, 10, 270), Rgb{40, 40, 200}, kNear)) << f.At(i, 10, 270);
        EXPECT_TRUE(Near(f.At(i, 390, 390), Rgb{40, 40, 200}, kNear)) << f.At(i, 390, 390);
    }
#endif
}

// A start the desktop does not grant: the message says why, nothing is
// recorded and the program stays idle. Run in sessions set up for it.
void ExpectRefusedStart(WaylandRecording &t, Program &program, const std::vector<const char *> &said)
{
    std::string err;
    ASSERT_EQ(t.Control("--toggle", &err), 0) << err;
    EXPECT_TRUE(WaitUntil([&] { return program.Stderr().find(said[0]) != std::string::npos; }, 20s))
        << program.Stderr();
    for (const char *text : said)
        EXPECT_NE(program.Stderr().find(text), std::string::npos) << program.Stderr();
    // Still idle: nothing to stop, nothing recorded.
    SpinFor(2s);
    EXPECT_EQ(t.Control("--stop", &err), 3) << err;
    EXPECT_TRUE(t.Recordings().empty());
}

// No portal backend that casts the screen (scripts/wayland/session.sh
// --no-screencast).
using NoScreenCast = WaylandRecording;
TEST_F(NoScreenCast, ToggleSaysTheDesktopRefusedAndNothingIsRecorded)
{
    Start(0);
    ExpectRefusedStart(*this, *program_, {"桌面拒绝了屏幕录制", "ScreenCast"});
}

// The user cancels the desktop's screen chooser (session.sh --chooser-cancels).
using ChooserCancelled = WaylandRecording;
TEST_F(ChooserCancelled, ToggleSaysNoScreenWasChosenAndNothingIsRecorded)
{
    Start(0);
    ExpectRefusedStart(*this, *program_, {"没有选择要录制的屏幕"});
}

// The desktop's GlobalShortcuts portal (the tests' backend, session.sh
// --shortcuts bind) binds the hotkeys of the settings, and its presses
// start, pause, resume and stop a recording.
using DesktopShortcuts = WaylandRecording;
TEST_F(DesktopShortcuts, PressesStartPauseAndStopARecording)
{
    // Ctrl+Shift+F9 for start/pause; the default Alt+F2 for stop.
    Start(0, "hotkey1=" + std::to_string(hotkey::kCtrl | hotkey::kShift | 0x78) + "\n");
    ASSERT_TRUE(
        WaitUntil([this] { return program_->Stderr().find("hotkeys bound by the desktop") != std::string::npos; }, 10s))
        << program_->Stderr();
    EXPECT_EQ(CallTestBackend("Shortcuts", {"Asked"}), "s \"start-pause=CTRL+SHIFT+F9;stop=ALT+F2\"\n");
    auto press = [](const char *id) { return CallTestBackend("Shortcuts", {"Press", "s", id}) == "b true\n" ? 0 : 1; };

    const double wall = RecordWithAPause([&] { return press("start-pause"); });
    ASSERT_EQ(press("stop"), 0);
    // The program says when the file is complete.
    ASSERT_TRUE(
        WaitUntil([this] { return program_->Stderr().find("kestrova: recording saved: ") != std::string::npos; }, 20s))
        << program_->Stderr();

    ASSERT_EQ(Recordings().size(), 1u);
    const std::vector<double> t = FrameTimes(Recordings()[0].string());
    ASSERT_GT(t.size(), 60u) << program_->Stderr();
    ExpectPauseLeftOut(t, wall);
}

// Where the desktop refuses the hotkeys (session.sh --shortcuts refuse) or
// has no GlobalShortcuts portal, the log says how to bind keys instead and
// the program goes on answering --toggle and --stop.
void ExpectHotKeysLeftToTheDesktop(WaylandRecording &t, Program &program, const char *said)
{
    EXPECT_TRUE(WaitUntil([&] { return program.Stderr().find(said) != std::string::npos; }, 10s)) << program.Stderr();
    EXPECT_NE(program.Stderr().find("bind `kestrova --toggle` and `kestrova --stop` to keys"), std::string::npos)
        << program.Stderr();
    std::string err;
    EXPECT_EQ(t.Control("--stop", &err), 3) << err;
}

using DesktopShortcutsRefused = WaylandRecording;
TEST_F(DesktopShortcutsRefused, LogSaysToBindTheCommands)
{
    Start(0);
    ExpectHotKeysLeftToTheDesktop(*this, *program_, "the desktop bound no hotkeys (GlobalShortcuts.BindShortcuts(): refused");
}

using DesktopShortcutsMissing = WaylandRecording;
TEST_F(DesktopShortcutsMissing, LogSaysToBindTheCommands)
{
    Start(0);
    ExpectHotKeysLeftToTheDesktop(*this, *program_, "no hotkeys: the desktop has no GlobalShortcuts portal");
}

}  // namespace
