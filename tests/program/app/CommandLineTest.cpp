// The command line of the real program: the options that print and exit, and
// --toggle / --stop acting on the copy that runs on the same display.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/ProgramCopy.h"
#include "support/ScopedEnv.h"
#include "support/StartAtArgs.h"
#include "support/TempDir.h"
#include "support/TestXServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { CopyProgramTo(dir.path()); }
    // The program with one option; its exit code, output and error output.
    int Run(const std::string &option, std::string *out = nullptr, std::string *err = nullptr)
    {
        std::string ignored;
        return RunCommand({exe, option}, out ? out : &ignored, err ? err : &ignored);
    }
    std::vector<fs::path> Recordings() const { return FilesIn(dir / "out"); }

    TempDir dir;
    const std::string exe = dir / "kestrova";
    // Each test's copies answer on a socket of their own.
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir / "run"};
};

TEST_F(CommandLine, OptionsPrintOrForwardAndConfigureNothing)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out;  // regular expression the output must contain
        const char *err;  // ... and the error output
    } cases[] = {
        {{"--help"},
         0,
         "Usage: kestrova \\[OPTION\\][\\s\\S]*--toggle[\\s\\S]*--stop[\\s\\S]*--help[\\s\\S]*--version",
         "^$"},
        {{"--version"}, 0, "^Kestrova [0-9]+(\\.[0-9]+)+\n$", "^$"},
        {{"--toggle"}, 1, "^$", "no running Kestrova to toggle"},
        {{"--stop"}, 1, "^$", "no running Kestrova to stop"},
        {{"--savedir=/tmp"}, 2, "^$", "unknown option '--savedir=/tmp'"},
        {{"/tmp/film.mp4"}, 2, "^$", "unknown option"},
        {{"--toggle", "--stop"}, 2, "^$", "one option at a time"},
        // A timed recording's options are read before anything is asked of
        // a running copy.
        {{"--start-at", "10:00", "--duration", "90m"}, 1, "^$", "no running Kestrova to set a timed recording"},
        {{"--duration", "1h30"}, 2, "^$", "cannot read the duration '1h30'"},
        {{"--start-at", "25:00"}, 2, "^$", "--start-at takes a time of day as HH:MM or HH:MM:SS, not '25:00'"},
        {{"--start-at", "tomorrow"}, 2, "^$", "--start-at tomorrow needs a time of day"},
        {{"--duration", "10m", "--stop-at", "12:00"}, 2, "^$", "one way to stop at a time"},
        {{"--start-at", "10:00", "--toggle"}, 2, "^$", "'--toggle' cannot be given with --start-at"},
    };
    for (const Case &c : cases) {
        // Without any display, as from a terminal or a key binding's shell.
        std::vector<std::string> cmd{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + dir / "home", exe};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(RunCommand(cmd, &out, &err), c.status) << c.args[0] << ": " << err;
        EXPECT_TRUE(std::regex_search(out, std::regex(c.out))) << c.args[0] << ": " << out;
        EXPECT_TRUE(std::regex_search(err, std::regex(c.err))) << c.args[0] << ": " << err;
    }
    EXPECT_FALSE(fs::exists(dir / "kestrova.ini"));
    EXPECT_TRUE(fs::is_empty(dir / "home"));
}

TEST_F(CommandLine, ToggleStartsPausesAndResumesAndStopReturnsWithTheFileComplete)
{
    TestXServer server("640x480x24");
    ASSERT_TRUE(server.Running());
    ScopedEnv display("DISPLAY", server.Display());
    std::ofstream(dir / "kestrova.ini") << "[cfg]\nsavedir=" << dir / "out" << "\nAudioChoseId=0\n";
    Program p(exe, dir / "home");
    ASSERT_TRUE(p.WaitForWindow()) << p.Stderr();

    std::string err;
    ASSERT_EQ(Run("--toggle", nullptr, &err), 0) << err;
    // The countdown runs, then the file is made.
    for (int i = 0; i < 200 && Recordings().empty(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(Recordings().size(), 1u) << p.Stderr();
    const auto started = Clock::now();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Run("--toggle"), 0);  // pause
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(Run("--toggle"), 0);  // resume
    std::this_thread::sleep_for(2s);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(Run("--stop", nullptr, &err), 0) << err;

    // --stop returned once the file was complete: it reads to its end now.
    const TProbe probe = Probe(Recordings()[0].string());
    ASSERT_TRUE(probe.ok);
    const double duration = probe.duration;
    EXPECT_GT(duration, 2.5);
    EXPECT_LT(duration, wall - 3.0) << "the pause is not left out; wall time " << wall;

    // Nothing left to stop: said so, and nothing else is recorded.
    EXPECT_EQ(Run("--stop"), 3);
    EXPECT_EQ(Recordings().size(), 1u);
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0);
}

TEST_F(CommandLine, ASecondCopyIsToldAndACrashedCopysSocketIsTakenOver)
{
    TestXServer server("640x480x24");
    ASSERT_TRUE(server.Running());
    ScopedEnv display("DISPLAY", server.Display());
    fs::create_directories(dir / "home2");
    // The second copy keeps settings of its own, with hotkeys of its own, so that no
    // hotkey conflict holds up its start.
    fs::copy_file(exe, dir / "kestrova2");
    std::ofstream(dir / "kestrova2.ini") << "[cfg]\nhotkey1=0x8078\nhotkey2=0x8079\n";
    {
        Program first(exe, dir / "home");
        ASSERT_TRUE(first.WaitForWindow()) << first.Stderr();
        {
            // (A search for its window would find the first copy's: both
            // have the same title.)
            Program second(dir / "kestrova2", dir / "home2");
            bool told = false;
            for (int i = 0; i < 300 && !told; ++i) {
                std::this_thread::sleep_for(100ms);
                told = second.Stderr().find("will not reach this copy") != std::string::npos;
            }
            EXPECT_TRUE(told) << second.Stderr();
            second.Signal(SIGTERM);
            EXPECT_EQ(second.Wait(), 0) << second.Stderr();
        }
        // The second copy left the first one's socket alone: the first
        // answers that it has nothing to stop.
        EXPECT_EQ(Run("--stop"), 3);
        first.Signal(SIGKILL);
        first.Wait();
    }
    std::string err;
    EXPECT_EQ(Run("--toggle", nullptr, &err), 1);
    EXPECT_NE(err.find("no running Kestrova"), std::string::npos) << err;

    Program next(exe, dir / "home");
    ASSERT_TRUE(next.WaitForWindow());
    EXPECT_EQ(Run("--stop", nullptr, &err), 3) << err << next.Stderr();
    next.Signal(SIGTERM);
    EXPECT_EQ(next.Wait(), 0);
}

// Each command in each state of the running copy: its exit status, the
// sentence it prints, and the files made. A countdown stopped or toggled off
// starts nothing, nor does a timed recording cancelled, refused or misread;
// the copy is idle ten seconds later.
TEST_F(CommandLine, CommandsTellTheTruthInEveryState)
{
    TestXServer server("640x480x24");
    ASSERT_TRUE(server.Running());
    ScopedEnv display("DISPLAY", server.Display());
    struct Step {
        std::vector<std::string> args;
        int afterMs;  // after the previous step
        int status;
        const char *said;  // in the output or the error output
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        size_t files;
    };
    // Start times, worked out when the step runs: eight seconds ahead; a
    // minute ago, or the midnight that began today in its first minute.
    const std::string kInEight = "<in eight seconds>", kPast = "<a minute ago>";
    auto startTimes = [&](const std::vector<std::string> &args) {
        std::vector<std::string> out;
        const time_t now = std::time(nullptr);
        struct tm today {};
        localtime_r(&now, &today);
        const time_t past = now - std::min<time_t>(60, today.tm_hour * 3600 + today.tm_min * 60 + today.tm_sec);
        for (const std::string &a : args) {
            const std::vector<std::string> start = a == kInEight ? StartAtArgs(now + 8)
                                                   : a == kPast  ? StartAtArgs(past)
                                                                 : std::vector<std::string>{a};
            out.insert(out.end(), start.begin(), start.end());
        }
        return out;
    };
    const Case cases[] = {
        {"stop when idle", {{{"--stop"}, 0, 3, "Nothing was recording."}}, 0},
        {"stop in the countdown",
         {{{"--toggle"}, 0, 0, "The countdown has begun"},
          {{"--stop"}, 2000, 0, "The countdown was cancelled; nothing was recorded."}},
         0},
        {"toggle in the countdown",
         {{{"--toggle"}, 0, 0, "The countdown has begun"},
          {{"--toggle"}, 2000, 0, "The countdown was cancelled; nothing was recorded."}},
         0},
        {"stop while recording",
         {{{"--toggle"}, 0, 0, "The countdown has begun"}, {{"--stop"}, 8000, 0, "The recording was saved: "}},
         1},
        {"a start time that has passed", {{{kPast}, 0, 3, "The start time has passed today; nothing was set."}}, 0},
        {"a duration that cannot be read",
         {{{kInEight, "--duration", "ten"}, 0, 2, "cannot read the duration 'ten'"}},
         0},
        {"stop while a timed start waits",
         {{{kInEight}, 0, 0, "Kestrova starts recording at"},
          {{"--stop"}, 1000, 0, "The timed recording was cancelled before it started; nothing was recorded."}},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "out");
        std::ofstream(dir / "kestrova.ini") << "[cfg]\nsavedir=" << dir / "out" << "\nAudioChoseId=0\n";
        Program p(exe, dir / "home");
        ASSERT_TRUE(p.WaitForWindow()) << p.Stderr();
        for (const Step &step : c.steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.afterMs));
            std::string out, err;
            std::vector<std::string> command{exe};
            const std::vector<std::string> args = startTimes(step.args);
            command.insert(command.end(), args.begin(), args.end());
            EXPECT_EQ(RunCommand(command, &out, &err), step.status) << step.args[0] << ": " << err << p.Stderr();
            EXPECT_NE((out + err).find(step.said), std::string::npos) << step.args[0] << ": " << out << err;
        }
        if (c.files == 1) {
            // Complete when the command returns.
            ASSERT_EQ(Recordings().size(), 1u);
            const TProbe probe = Probe(Recordings()[0].string());
            EXPECT_TRUE(probe.ok);
            EXPECT_GT(probe.duration, 2.0);
        } else {
            std::this_thread::sleep_for(10s);
            EXPECT_EQ(Recordings().size(), 0u) << p.Stderr();
        }
        // Idle now: nothing to stop.
        std::string out;
        EXPECT_EQ(Run("--stop", &out), 3) << p.Stderr();
        EXPECT_NE(out.find("Nothing was recording."), std::string::npos) << out;
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(), 0) << p.Stderr();
    }
}

// The save folder deleted in the middle of a recording: the stop keeps
// what was recorded, as a playable file in the videos folder, and says where.
TEST_F(CommandLine, ASaveFolderDeletedMidRecordingKeepsTheRecordingInTheVideosFolder)
{
    TestXServer server("640x480x24");
    ASSERT_TRUE(server.Running());
    ScopedEnv display("DISPLAY", server.Display());
    std::ofstream(dir / "kestrova.ini") << "[cfg]\nsavedir=" << dir / "out" << "\nAudioChoseId=0\noutext=mp4\n";
    Program p(exe, dir / "home");
    ASSERT_TRUE(p.WaitForWindow()) << p.Stderr();
    ASSERT_EQ(Run("--toggle"), 0);
    for (int i = 0; i < 200 && Recordings().empty(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(Recordings().size(), 1u) << p.Stderr();
    const std::string name = Recordings()[0].filename().string();
    const auto started = Clock::now();
    std::this_thread::sleep_for(3s);
    fs::remove_all(dir / "out");
    std::this_thread::sleep_for(3s);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    std::string out, err;
    ASSERT_EQ(Run("--stop", &out, &err), 0) << err << p.Stderr();
    const std::string kept = dir / ("home/Videos/" + name);
    EXPECT_NE(out.find("The recording was saved: " + kept), std::string::npos) << out;
    EXPECT_NE(p.Stderr().find("was taken away while recording; the recording is kept as " + kept), std::string::npos)
        << p.Stderr();
    const TProbe probe = Probe(kept);
    ASSERT_TRUE(probe.ok);
    EXPECT_GT(probe.duration, wall - 1.0);
    EXPECT_FALSE(fs::exists(dir / "out"));
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0) << p.Stderr();
}

}  // namespace
