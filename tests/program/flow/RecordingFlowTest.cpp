// Recordings made the way a user makes them: the real program under the test
// X server, driven by synthetic key presses and mouse moves (xdotool), with a
// settings file that names a fresh save folder.
#include <ctime>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestXServer.h"
#include "support/TestXorgServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Sleep(std::chrono::milliseconds d)
{
    std::this_thread::sleep_for(d);
}

void Xdo(const std::vector<std::string> &args)
{
    std::vector<std::string> cmd{"xdotool"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    ASSERT_EQ(RunCommand(cmd), 0);
}

// The recording's video stream and duration, as a decoder reads them.
struct RecordedVideo {
    int width = 0, height = 0;
    double duration = 0;
    int frames = 0;
    std::string codec;
};

RecordedVideo ProbeVideo(const std::string &file)
{
    const TProbe p = Probe(file, true);
    RecordedVideo v;
    v.width = p.Int("video", "width");
    v.height = p.Int("video", "height");
    v.frames = p.Int("video", "nb_read_frames");
    v.duration = p.duration;
    if (const TProbeStream *s = p.Find("video"))
        v.codec = s->at("codec_name");
    return v;
}

// The normalised root-mean-square difference of two pictures (0: equal);
// 1 when they cannot be compared.
double PictureDifference(const std::string &a, const std::string &b)
{
    std::string rmse;
    RunCommand({"sh", "-c", "compare -metric RMSE \"$0\" \"$1\" null: 2>&1; true", a, b}, &rmse);
    // "<absolute> (<normalised>)"
    std::smatch m;
    if (!std::regex_search(rmse, m, std::regex("\\(([0-9.e-]+)\\)")))
        return 1;
    return std::stod(m[1]);
}

// The last picture of a recording, as a player decodes it, into png.
bool LastFrame(const std::string &file, const std::string &png)
{
    return RunCommand({"ffmpeg", "-v", "error", "-y", "-sseof", "-0.5", "-i", file, "-frames:v", "1", png}) == 0;
}

// What the screen shows now (an area "WxH+X+Y" of it, or all of it) into png.
bool Screenshot(const std::string &png, const std::string &area = "")
{
    std::vector<std::string> cmd{"import", "-window", "root"};
    if (!area.empty())
        cmd.insert(cmd.end(), {"-crop", area, "+repage"});
    cmd.push_back(png);
    return RunCommand(cmd) == 0;
}

class RecordingFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-test-env.sh";
        fs::create_directories(dir / "app/Libs");
        fs::create_directories(dir / "home");
        fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/kestrova", dir / "app/kestrova");
        fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/Libs/SoundTrack.dll", dir / "app/Libs/SoundTrack.dll");
    }
    void Settings(const std::string &extra)
    {
        std::ofstream(dir / "app/kestrova.ini")
            << "[cfg]\nsavedir=" << dir / "out" << "\nAudioChoseId=0\nshuiyingChose=1\n" << extra;
    }
    std::vector<fs::path> Recordings() const { return FilesIn(dir / "out"); }
    // Waits until the first recording file appears (the countdown is 5 s).
    bool WaitForRecording(int seconds = 15)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            if (!Recordings().empty())
                return true;
            Sleep(100ms);
        }
        return false;
    }
    // A drag with the left button between two screen pixels.
    static void Drag(int fromX, int fromY, int toX, int toY)
    {
        Xdo({"mousemove", std::to_string(fromX), std::to_string(fromY)});
        Xdo({"mousedown", "1"});
        Xdo({"mousemove", std::to_string((fromX + toX) / 2), std::to_string((fromY + toY) / 2)});
        Xdo({"mousemove", std::to_string(toX), std::to_string(toY)});
        Xdo({"mouseup", "1"});
    }
    // Stops the recording with the stop hotkey; the one file it made, or
    // an empty path.
    fs::path StopAndTakeTheRecording()
    {
        Xdo({"key", "alt+F2"});
        Sleep(1000ms);
        std::vector<fs::path> files = Recordings();
        EXPECT_EQ(files.size(), 1u);
        return files.size() == 1 ? files[0] : fs::path();
    }
    TempDir dir;
};

TEST_F(RecordingFlow, HotkeysStartPauseResumeAndStop)
{
    Settings("from=0\noutext=mp4\n");
    Program app(dir / "app/kestrova", dir / "home");
    ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();
    std::string focusBefore;
    RunCommand({"xdotool", "getwindowfocus"}, &focusBefore);

    const std::time_t pressed = std::time(nullptr);
    Xdo({"key", "alt+F1"});
    Sleep(1500ms);
    // The countdown shows without taking the focus.
    std::string focusDuring;
    RunCommand({"xdotool", "getwindowfocus"}, &focusDuring);
    EXPECT_EQ(focusDuring, focusBefore);
    std::string windows;
    RunCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app.Pid()), "--name", ""}, &windows);
    EXPECT_NE(windows.find('\n'), windows.rfind('\n')) << "no countdown window besides the main window";

    ASSERT_TRUE(WaitForRecording()) << app.Stderr();
    Sleep(2000ms);
    Xdo({"key", "alt+F1"});  // pause
    Sleep(2000ms);
    Xdo({"key", "alt+F1"});  // resume
    Sleep(2000ms);
    const fs::path file = StopAndTakeTheRecording();
    ASSERT_FALSE(file.empty());
    const std::string name = file.filename().string();
    ASSERT_TRUE(std::regex_match(name, std::regex("\\d{14}\\.mp4"))) << name;
    std::tm t{};
    strptime(name.substr(0, 14).c_str(), "%Y%m%d%H%M%S", &t);
    t.tm_isdst = -1;
    const std::time_t started = std::mktime(&t);
    EXPECT_GE(started, pressed);
    EXPECT_LE(started, pressed + 10);

    RecordedVideo p = ProbeVideo(file.string());
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    // About four seconds recorded: the two of the pause are not in the file.
    EXPECT_NEAR(p.duration, 4.0, 0.8) << p.frames << " frames";

    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0);
}

TEST_F(RecordingFlow, RegionDraggedOnTheOverlayIsWhatGetsRecorded)
{
    Settings("from=1\noutext=avi\n");
    Program app(dir / "app/kestrova", dir / "home");
    ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();

    // Escape on the overlay starts nothing.
    Xdo({"key", "alt+F1"});
    Sleep(1500ms);
    Xdo({"key", "Escape"});
    Sleep(6500ms);
    EXPECT_TRUE(Recordings().empty());

    // A drag from lower right to upper left.
    Xdo({"key", "alt+F1"});
    Sleep(1500ms);
    Drag(420, 340, 100, 100);
    ASSERT_TRUE(WaitForRecording()) << app.Stderr();
    Sleep(2000ms);
    // What the screen shows there now, to compare with the recording.
    ASSERT_TRUE(Screenshot(dir / "screen.png", "320x240+100+100"));
    const fs::path file = StopAndTakeTheRecording();
    ASSERT_FALSE(file.empty());
    RecordedVideo p = ProbeVideo(file.string());
    EXPECT_EQ(p.codec, "mpeg4");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    ASSERT_TRUE(LastFrame(file, dir / "frame.png"));
    // The picture matches up to coding loss.
    EXPECT_LT(PictureDifference(dir / "frame.png", dir / "screen.png"), 0.08);

    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0);
}

TEST_F(RecordingFlow, AClickOnTheOverlayRecordsThatWindow)
{
    Settings("from=1\noutext=wmv\n");
    Program app(dir / "app/kestrova", dir / "home");
    ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();
    std::string geometry;
    RunCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app.Pid()), "--name", "^Kestrova$",
         "getwindowgeometry", "--shell"},
        &geometry);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(geometry, m, std::regex("X=(\\d+)\\nY=(\\d+)\\nWIDTH=(\\d+)\\nHEIGHT=(\\d+)")))
        << geometry;
    const int x = std::stoi(m[1]), y = std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);

    Xdo({"key", "alt+F1"});
    Sleep(1500ms);
    Xdo({"mousemove", std::to_string(x + 20), std::to_string(y + 20)});
    Xdo({"click", "1"});
    ASSERT_TRUE(WaitForRecording()) << app.Stderr();
    Sleep(1500ms);
    const fs::path file = StopAndTakeTheRecording();
    ASSERT_FALSE(file.empty());
    RecordedVideo p = ProbeVideo(file.string());
    EXPECT_EQ(p.codec, "wmv2");
    EXPECT_EQ(p.width, w & ~1);
    EXPECT_EQ(p.height, h & ~1);
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0);
}

TEST_F(RecordingFlow, SigtermDuringARecordingLeavesACompleteFile)
{
    Settings("from=0\noutext=mp4\n");
    Program app(dir / "app/kestrova", dir / "home");
    ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();
    Xdo({"key", "alt+F1"});
    ASSERT_TRUE(WaitForRecording()) << app.Stderr();
    Sleep(2000ms);
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0) << app.Stderr();
    std::vector<fs::path> files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    RecordedVideo p = ProbeVideo(files[0].string());
    EXPECT_EQ(p.codec, "h264");
    EXPECT_NEAR(p.duration, 2.0, 0.8);
    EXPECT_GT(p.frames, 15);
}

TEST_F(RecordingFlow, ASecondCopyReportsBothHotkeyConflicts)
{
    Settings("");
    Program first(dir / "app/kestrova", dir / "home");
    ASSERT_TRUE(first.WaitForWindow()) << first.Stderr();

    fs::create_directories(dir / "second/Libs");
    fs::create_directories(dir / "home2");
    fs::copy_file(dir / "app/kestrova", dir / "second/kestrova");
    fs::copy_file(dir / "app/Libs/SoundTrack.dll", dir / "second/Libs/SoundTrack.dll");
    Program second(dir / "second/kestrova", dir / "home2");
    std::string err;
    for (int i = 0; i < 100 && err.find("[结束]") == std::string::npos; ++i) {
        Sleep(100ms);
        err = second.Stderr();
        // Each conflict is a message box; answer it.
        RunCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(second.Pid()), "--name", "^Kestrova$",
             "key", "--window", "%@", "Return"});
    }
    EXPECT_NE(err.find("[开始/暂停]热键有冲突"), std::string::npos) << err;
    EXPECT_NE(err.find("[结束]热键有冲突"), std::string::npos) << err;
    EXPECT_LT(err.find("[开始/暂停]热键有冲突"), err.find("[结束]热键有冲突"));
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

// The state a window manager gives a top-level window ("Normal", "Iconic"),
// from its WM_STATE property; empty when it has none.
std::string WindowState(const std::string &window)
{
    std::string out;
    RunCommand({"xprop", "-id", window, "WM_STATE"}, &out);
    std::smatch m;
    return std::regex_search(out, m, std::regex("window state: (\\w+)")) ? m[1].str() : std::string();
}

bool WaitForState(const std::string &window, const std::string &state)
{
    for (int i = 0; i < 100; ++i) {
        if (WindowState(window) == state)
            return true;
        Sleep(100ms);
    }
    return false;
}

// A display of its own (1280x720) with openbox managing its windows.
class ManagedDisplay {
public:
    ManagedDisplay() : server_("1280x720x24"), display_("DISPLAY", server_.Display())
    {
        if (!server_.Running())
            return;
        wm_ = ::fork();
        if (wm_ == 0)
            ExecCommand({"openbox", "--sm-disable"});
        for (int i = 0; i < 100 && !managed_; ++i) {
            std::string root;
            RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &root);
            managed_ = root.find("window id") != std::string::npos;
            if (!managed_)
                Sleep(100ms);
        }
    }
    ~ManagedDisplay()
    {
        if (wm_ > 0) {
            ::kill(wm_, SIGTERM);
            ::waitpid(wm_, nullptr, 0);
        }
    }
    bool Managed() const { return managed_; }

private:
    TestXServer server_;
    ScopedEnv display_;
    pid_t wm_ = 0;
    bool managed_ = false;
};

// The program's visible top-level windows named "Kestrova" (the main window
// and any message box), one id per line.
std::vector<std::string> ProgramWindows(const Program &app)
{
    std::string out;
    RunCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app.Pid()), "--name", "^Kestrova$"},
               &out);
    std::vector<std::string> ids;
    std::istringstream in(out);
    for (std::string id; std::getline(in, id);)
        ids.push_back(id);
    return ids;
}

// The program on a display of its own under a window manager.
class ManagedFlow : public RecordingFlow {
protected:
    // Starts the program with these settings; window is its main window.
    void Start(const std::string &settings)
    {
        display = std::make_unique<ManagedDisplay>();
        ASSERT_TRUE(display->Managed()) << "openbox did not start";
        Settings(settings);
        app = std::make_unique<Program>(dir / "app/kestrova", dir / "home");
        ASSERT_TRUE(app->WaitForWindow()) << app->Stderr();
        ASSERT_FALSE(ProgramWindows(*app).empty());
        window = ProgramWindows(*app)[0];
        ASSERT_TRUE(WaitForState(window, "Normal"));
    }
    std::unique_ptr<ManagedDisplay> display;
    std::unique_ptr<Program> app;
    std::string window;
};

// The countdown minimises the main window and the stop hotkey brings it
// back.
TEST_F(ManagedFlow, TheStopHotkeyRestoresTheMinimisedWindow)
{
    ASSERT_NO_FATAL_FAILURE(Start("from=0\noutext=mp4\n"));
    Program &app = *this->app;

    Xdo({"key", "alt+F1"});
    EXPECT_TRUE(WaitForState(window, "Iconic")) << WindowState(window);
    ASSERT_TRUE(WaitForRecording()) << app.Stderr();
    Sleep(1000ms);
    EXPECT_EQ(WindowState(window), "Iconic");
    EXPECT_FALSE(StopAndTakeTheRecording().empty());
    EXPECT_TRUE(WaitForState(window, "Normal")) << WindowState(window);

    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0);
}

// A start that fails after the countdown (the save folder vanished while it
// ran) shows its message over the restored main window.
TEST_F(ManagedFlow, AMessageAfterTheCountdownIsShownOverTheRestoredWindow)
{
    fs::create_directories(dir / "out");
    ASSERT_NO_FATAL_FAILURE(Start("from=0\noutext=mp4\n"));
    Program &app = *this->app;
    Xdo({"key", "alt+F1"});
    ASSERT_TRUE(WaitForState(window, "Iconic"));
    fs::remove_all(dir / "out");
    std::ofstream(dir / "out") << "a file where the folder was";
    bool boxShown = false;
    for (int i = 0; i < 100 && !boxShown; ++i) {
        Sleep(100ms);
        boxShown = ProgramWindows(app).size() == 2;
    }
    EXPECT_TRUE(boxShown) << app.Stderr();
    EXPECT_EQ(WindowState(window), "Normal");
    EXPECT_NE(app.Stderr().find("kestrova: "), std::string::npos);
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0);
}

// A tap on the title bar (press and release together) leaves the window
// where it is once the pointer moves on.
TEST_F(ManagedFlow, ATapOnTheTitleBarDoesNotMoveTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    Program &app = *this->app;
    auto position = [&] {
        std::string out;
        RunCommand({"xdotool", "getwindowgeometry", window}, &out);
        std::smatch m;
        return std::regex_search(out, m, std::regex("Position: (\\d+,\\d+)")) ? m[1].str() : std::string();
    };
    const std::string before = position();
    ASSERT_FALSE(before.empty());
    Xdo({"mousemove", "--window", window, "100", "15"});
    Xdo({"click", "1"});
    Sleep(300ms);
    Xdo({"mousemove_relative", "--", "150", "120"});
    Sleep(300ms);
    Xdo({"mousemove_relative", "--", "-40", "60"});
    Sleep(500ms);
    EXPECT_EQ(position(), before);
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0);
}

// A scaled desktop (the toolkit at 200 % and 150 %, as KDE sets it): "全屏"
// records every screen pixel, and a region dragged between two screen
// pixels records exactly the pixels between them, shown 1:1 on the overlay.
TEST_F(RecordingFlow, ScaledDesktopsRecordScreenPixels)
{
    TestXServer server("1920x1080x24");
    ASSERT_TRUE(server.Running());
    ScopedEnv display("DISPLAY", server.Display());
    // A picture on the root window whose every area differs from its
    // neighbours.
    ASSERT_EQ(RunCommand({"convert", "-size", "1920x1080", "gradient:red-blue", "(", "-size", "1080x1920",
                          "gradient:lime-black", "-rotate", "90", ")", "-compose", "plus", "-composite", "-fill",
                          "none", "-stroke", "white", "-draw", "path 'M 0,0 L 1920,1080 M 1920,0 L 0,1080'",
                          dir / "desktop.png"}),
              0);
    RunCommand({"display", "-window", "root", dir / "desktop.png"});

    struct Case {
        const char *scale;
        int mode;  // 0 full screen, 1 region
        int width, height;
    } cases[] = {{"2", 0, 1920, 1080}, {"2", 1, 640, 480}, {"1.5", 0, 1920, 1080}, {"1.5", 1, 640, 480}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("scale ") + c.scale + (c.mode ? " region" : " full screen"));
        ScopedEnv scale("QT_SCREEN_SCALE_FACTORS", c.scale);
        fs::remove_all(dir / "out");
        Settings("from=" + std::to_string(c.mode) + "\noutext=mp4\n");
        Program app(dir / "app/kestrova", dir / "home");
        ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();
        Xdo({"mousemove", "1700", "1000"});
        ASSERT_TRUE(Screenshot(dir / "before.png"));
        Xdo({"key", "alt+F1"});
        std::string area = "1920x1080+0+0";
        if (c.mode == 1) {
            Sleep(1500ms);
            // The overlay shows the screen as it was, pixel for pixel (but
            // for the crosshair through the pointer).
            ASSERT_TRUE(Screenshot(dir / "overlay.png"));
            EXPECT_LT(PictureDifference(dir / "overlay.png", dir / "before.png"), 0.05);
            Drag(840, 630, 200, 150);
            area = "640x480+200+150";
        }
        ASSERT_TRUE(WaitForRecording()) << app.Stderr();
        Sleep(1500ms);
        ASSERT_TRUE(Screenshot(dir / "screen.png", area));
        const fs::path file = StopAndTakeTheRecording();
        ASSERT_FALSE(file.empty());
        RecordedVideo p = ProbeVideo(file.string());
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        ASSERT_TRUE(LastFrame(file, dir / "frame.png"));
        EXPECT_LT(PictureDifference(dir / "frame.png", dir / "screen.png"), 0.08);
        app.Signal(SIGTERM);
        EXPECT_EQ(app.Wait(), 0);
    }
}

// Xorg with the dummy driver: a primary monitor right of another is what
// "全屏" records, and when the screen then shrinks under the recording the
// recording goes on, black where the screen no longer reaches.
TEST_F(RecordingFlow, APrimaryMonitorRightOfAnotherAndAScreenThatShrinks)
{
    TestXorgServer server;
    if (!server.Running())
        GTEST_SKIP() << "no Xorg with the dummy video driver here";
    ScopedEnv display("DISPLAY", server.Display());
    // A 1280x720 monitor at the origin, the primary 1920x1080 right of it.
    ASSERT_TRUE(server.Xrandr({"--addmode", "DUMMY1", "1280x720"}));
    ASSERT_TRUE(server.Xrandr({"--fb", "3200x1080", "--output", "DUMMY1", "--mode", "1280x720", "--pos", "0x0",
                               "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "1280x0", "--primary"}));
    ASSERT_EQ(RunCommand({"convert", "-size", "3200x1080", "gradient:red-blue", "(", "-size", "1080x3200",
                          "gradient:lime-black", "-rotate", "90", ")", "-compose", "plus", "-composite",
                          dir / "desktop.png"}),
              0);
    RunCommand({"display", "-window", "root", dir / "desktop.png"});
    {
        // The overlay covers the other monitor too: a region dragged there.
        Settings("from=1\noutext=mp4\n");
        Program app(dir / "app/kestrova", dir / "home");
        ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();
        Xdo({"key", "alt+F1"});
        Sleep(1500ms);
        Drag(100, 100, 740, 580);
        ASSERT_TRUE(WaitForRecording()) << app.Stderr();
        Sleep(1500ms);
        ASSERT_TRUE(Screenshot(dir / "left.png", "640x480+100+100"));
        const fs::path file = StopAndTakeTheRecording();
        ASSERT_FALSE(file.empty());
        RecordedVideo p = ProbeVideo(file.string());
        EXPECT_EQ(p.width, 640);
        EXPECT_EQ(p.height, 480);
        ASSERT_TRUE(LastFrame(file, dir / "left-frame.png"));
        EXPECT_LT(PictureDifference(dir / "left-frame.png", dir / "left.png"), 0.08);
        app.Signal(SIGTERM);
        EXPECT_EQ(app.Wait(), 0);
        fs::remove_all(dir / "out");
    }

    Settings("from=0\noutext=mp4\n");
    Program app(dir / "app/kestrova", dir / "home");
    ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();
    Xdo({"key", "alt+F1"});
    ASSERT_TRUE(WaitForRecording()) << app.Stderr();
    Sleep(1500ms);
    ASSERT_TRUE(Screenshot(dir / "primary.png", "1920x1080+1280+0"));
    // One monitor of 1280x720 is left: the recorded area is past the screen.
    ASSERT_TRUE(server.Xrandr({"--output", "DUMMY1", "--off", "--output", "DUMMY0", "--mode", "1280x720", "--pos",
                               "0x0", "--fb", "1280x720"}));
    Sleep(2500ms);
    const fs::path file = StopAndTakeTheRecording();
    ASSERT_FALSE(file.empty()) << app.Stderr();
    RecordedVideo p = ProbeVideo(file.string());
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    EXPECT_GT(p.duration, 3.0) << "the recording went on after the change";
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-ss", "1", "-i", file.string(), "-frames:v", "1",
                          dir / "before.png"}),
              0);
    EXPECT_LT(PictureDifference(dir / "before.png", dir / "primary.png"), 0.08);
    ASSERT_TRUE(LastFrame(file, dir / "after.png"));
    std::string mean;
    RunCommand({"convert", dir / "after.png", "-format", "%[fx:mean]", "info:"}, &mean);
    EXPECT_LT(std::stod(mean.empty() ? "1" : mean), 0.02) << "past the screen: black";
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0);
}

}  // namespace
