// A timed recording on the real program, with computer sound playing: set
// from the command line while the program runs, it starts by itself (the
// countdown ends at the time set) and stops after its duration, with no key
// pressed; the file is read as a player decodes it.
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JourneyScreen.h"
#include "RecordedClock.h"
#include "support/ProgramCopy.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/SoundTestSupport.h"
#include "support/StartAtArgs.h"
#include "support/TempDir.h"
#include "support/TestSoundServer.h"
#include "support/TestXServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The clock's place on the screen. The test reads the blocks at the same place plus kMargin in the
// picture, which holds only while the recording starts at the screen's top left corner.
constexpr int kClockX = 40, kClockY = 40;
constexpr int kAheadSeconds = 20, kDurationSeconds = 10;
constexpr double kDurationError = 0.3;

int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(TimedRecording, StartsByItselfAtItsTimeAndStopsAfterItsDuration)
{
    // Locals go in reverse order, so the program object is destroyed before the sound, the display
    // and the folder it uses.
    TempDir dir;
    CopyProgramTo(dir.path());
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "run");
    TestXServer server("1280x720x24", {"+extension", "XFIXES"});
    ASSERT_TRUE(server.Running());
    ScopedEnv display("DISPLAY", server.Display());
    TestSoundServer sound;
    ASSERT_TRUE(sound.Ready());
    TonePlayer player("kestrova_null");
    ASSERT_TRUE(player.Playing());
    ScreenClock clock(server.Display(), kClockX, kClockY);
    MapWatch maps(server.Display());
    ASSERT_TRUE(clock.Ready() && maps.Ready());

    // The stream is a temporary and closes at the end of the statement, so the settings are on
    // disk before the program starts.
    std::ofstream(dir / "kestrova.ini") << "[cfg]\nsavedir=" << dir / "out"
                                        << "\nAudioChoseId=" << MonitorListIndex() << "\nfrom=0\noutext=mp4\n";
    Program app(dir / "kestrova", dir / "home");
    ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();
    std::this_thread::sleep_for(500ms);

    // The start on the wall clock, and the same moment on the monotonic one.
    const int64_t startWallMs = (WallMs() / 1000 + kAheadSeconds) * 1000;
    // The time left is measured on the wall clock and added to the monotonic one. At wall time
    // 1000600 ms the start is 1020000, so 19400 ms are left; cutting to whole seconds makes the
    // lead anything from just over 19 to 20 s.
    const int64_t startMonoMs = MonotonicMs() + (startWallMs - WallMs());
    std::string out, err;
    std::vector<std::string> command{dir / "kestrova"};
    const std::vector<std::string> startAt = StartAtArgs(time_t(startWallMs / 1000));
    command.insert(command.end(), startAt.begin(), startAt.end());
    command.insert(command.end(), {"--duration", std::to_string(kDurationSeconds) + "s"});
    ASSERT_EQ(RunCommand(command, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("Kestrova starts recording at " + startAt.back()), std::string::npos) << out;

    // Waits up to 25 s, longer than the whole lead, so a late countdown is still seen and judged
    // by the checks below.
    const MapWatch::Event countdown = maps.FirstMapAfter(MonotonicMs(), {clock.Id()}, (kAheadSeconds + 5) * 1000);
    ASSERT_NE(countdown.ms, 0) << "no countdown\n" << app.Stderr();
    // The countdown is expected 5 s before the start, so 8 s leaves some room for it to go late.
    const int64_t countdownEnd = maps.UnmapOf(countdown.window, countdown.ms, 8000);
    ASSERT_NE(countdownEnd, 0) << app.Stderr();
    std::printf("[ timed    ] countdown on the screen %+lld ms from its time, gone %+lld ms from the start time\n",
                static_cast<long long>(countdown.ms - (startMonoMs - 5000)),
                static_cast<long long>(countdownEnd - startMonoMs));
    // The countdown ends at the time set, not seconds later.
    EXPECT_GE(countdownEnd, startMonoMs - 100);
    // Together the two limits accept an end from 100 ms before the start time to 1 s after it.
    EXPECT_LE(countdownEnd, startMonoMs + 1000);

    bool saved = false;
    // At least 200 waits of 100 ms, 20 s in all: the recording's 10 s and 10 more to finish the
    // file. Nothing here asks the program to stop.
    for (int i = 0; i < (kDurationSeconds + 10) * 10 && !saved; ++i) {
        saved = app.Stderr().find("kestrova: recording saved: ") != std::string::npos;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(saved) << app.Stderr();
    const std::vector<fs::path> files = FilesIn(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    const std::vector<Picture> pictures =
        ReadClock(files[0].string(), kClockX + ScreenClock::kMargin, kClockY + ScreenClock::kMargin, clock.Base());
    // Must stop the test when it fails, since front() and back() below need pictures.
    ASSERT_GT(pictures.size(), 100u);
    // A picture's time is when it begins, so one picture's length of 1/15 s is added for the last.
    // From 0 to 9.933 s this gives 10 s.
    const double recorded = pictures.back().pts - pictures.front().pts + 1.0 / 15;
    std::printf("[ timed    ] %.3f s recorded for %d s; first picture %lld ms after the countdown\n", recorded,
                kDurationSeconds, static_cast<long long>(pictures.front().clockMs - countdownEnd));
    EXPECT_NEAR(recorded, kDurationSeconds, kDurationError);
    // An unreadable clock gives -1 and is caught here first. The next check then shows that no
    // picture was taken while the countdown was still on the screen.
    ASSERT_GE(pictures.front().clockMs, 0);
    EXPECT_GE(pictures.front().clockMs, countdownEnd);
    EXPECT_LT(LeadingSilence(files[0].string()), 0.1) << "the computer's sound is not in the file";

    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0) << app.Stderr();
}

}  // namespace
