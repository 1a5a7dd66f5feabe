// The user's journeys, end to end: the real program on an X server and a
// sound server of the test's own, started by a key press, its area chosen
// by a drag or a click where the mode asks for it, recorded with the sound a
// user chooses playing, paused, stopped by the hotkey or `kestrova --stop`.
// Every figure comes from the screen or the file as a player decodes it:
// - key press (or the drag's release, or the click) to the countdown's
//   window on the screen;
// - the countdown's window gone to the first recorded picture, read off the
//   clock the test draws on the screen;
// - the file's length against the time between start and stop, less pauses;
// - the sound's start against the first picture;
// - each click of the player against the picture taken at that moment;
// - the stop to the program's line that the file is complete and the
//   window idle.
#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JourneyScreen.h"
#include "RecordedClock.h"
#include "platform/ControlSocket.h"
#include "support/SoundTestSupport.h"
#include "state/SharedState.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestSoundServer.h"
#include "support/TestXServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Area { FullScreen, Region, Window };
// Both: what the computer plays together with the microphone.
enum class Sound { Nothing, Computer, Microphone, Both };
enum class Stop { Hotkey, CommandLine };

struct Journey {
    const char *name;
    Area area;
    Sound sound;
    const char *ext;
    const char *scale;
    bool pause;
    Stop stop;
    int fps;  // the frame rate chosen in the settings
};

void PrintTo(const Journey &j, std::ostream *os)
{
    *os << j.name;
}

// Every value at least once, the pairs of values spread over the rows.
const Journey kJourneys[] = {
    {"FullScreen_NoSound_Mp4", Area::FullScreen, Sound::Nothing, "mp4", "1", false, Stop::Hotkey, 15},
    {"FullScreen_ComputerSound_Avi_Scale2", Area::FullScreen, Sound::Computer, "avi", "2", false, Stop::Hotkey, 15},
    {"FullScreen_Microphone_Wmv_Paused", Area::FullScreen, Sound::Microphone, "wmv", "1", true, Stop::Hotkey, 15},
    {"Region_ComputerSound_Mp4_Paused", Area::Region, Sound::Computer, "mp4", "1", true, Stop::Hotkey, 15},
    {"Region_Microphone_Avi_Scale2", Area::Region, Sound::Microphone, "avi", "2", false, Stop::Hotkey, 15},
    {"Region_NoSound_Wmv_Scale2", Area::Region, Sound::Nothing, "wmv", "2", false, Stop::CommandLine, 15},
    {"Window_ComputerSound_Wmv_StopCommand", Area::Window, Sound::Computer, "wmv", "1", false, Stop::CommandLine, 15},
    {"Window_Microphone_Mp4_Scale2", Area::Window, Sound::Microphone, "mp4", "2", false, Stop::Hotkey, 15},
    {"Window_NoSound_Avi", Area::Window, Sound::Nothing, "avi", "1", false, Stop::Hotkey, 15},
    {"Region_ComputerSound_Mp4_30fps", Area::Region, Sound::Computer, "mp4", "1", false, Stop::Hotkey, 30},
    {"Region_Microphone_Wmv_60fps_Scale2", Area::Region, Sound::Microphone, "wmv", "2", false, Stop::CommandLine, 60},
    {"FullScreen_ComputerAndMicrophone_Mp4_Paused_Scale2", Area::FullScreen, Sound::Both, "mp4", "2", true,
     Stop::Hotkey, 15},
};

// The microphone's own tone where the journey records it with the
// computer's sound.
constexpr double kVoiceHz = 600;

// Where the clock's window sits on the screen (left of the main window, at
// either scale), and the region dragged around it.
constexpr int kClockX = 40, kClockY = 600;
constexpr int kRegionLeft = 20, kRegionTop = 580, kRegionRight = 660, kRegionBottom = 1060;

// The limits a journey holds.
constexpr int64_t kKeyToCountdownMs = 300;
constexpr int64_t kCountdownToFirstFrameMs = 200;
constexpr double kDurationError = 0.3;
constexpr double kLeadingSilence = 0.1;
constexpr double kAvOffset = 0.020;
constexpr int64_t kStopToIdleMs = 2000;

// Seconds to add to a monotonic moment to get its place in the file's
// picture, from the pictures taken within a second of it: the median, so
// that a picture repeated in the place of a lost one does not move it.
double PictureOffset(const std::vector<Picture> &pictures, int64_t aroundMs)
{
    std::vector<double> offsets;
    for (const Picture &p : pictures)
        if (p.clockMs >= 0 && std::abs(p.clockMs - aroundMs) < 1000)
            offsets.push_back(p.pts - double(p.clockMs) / 1000);
    if (offsets.empty())
        return NAN;
    std::nth_element(offsets.begin(), offsets.begin() + long(offsets.size() / 2), offsets.end());
    return offsets[offsets.size() / 2];
}

// The program's list entry of a sound input, for its settings file.
int SoundListIndex(const std::string &entry)
{
    pub::BuildDeviceLists();
    const auto &list = *pub::AudioDeviceList;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const pub::TDeviceEntry &e) { return pub::ListedText(e) == entry; });
    return it == list.end() ? -1 : int(it - list.begin());
}

class Journeys : public ::testing::TestWithParam<Journey> {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "app/Libs");
        fs::create_directories(dir / "home");
        fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/kestrova", dir / "app/kestrova");
        fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/Libs/SoundTrack.dll", dir / "app/Libs/SoundTrack.dll");
    }
    TempDir dir;
};

TEST_P(Journeys, StartsAtOnceAndRecordsWhatTheUserSawAndHeard)
{
    const Journey &j = GetParam();
    TestXServer server("1920x1080x24", {"+extension", "XFIXES", "+extension", "RANDR"});
    ASSERT_TRUE(server.Running());
    ScopedEnv display("DISPLAY", server.Display());
    TestSoundServer sound;
    ASSERT_TRUE(sound.Ready());
    // A microphone: an input (not the monitor of an output) whose sound the
    // test plays into it.
    ASSERT_NE(ShellOutput("pactl load-module module-null-sink sink_name=kestrova_voice "
                          "sink_properties=device.description=Kestrova_Voice"),
              "");
    ASSERT_NE(ShellOutput("pactl load-module module-remap-source master=kestrova_voice.monitor "
                          "source_name=kestrova_mic source_properties=device.description=Kestrova_Mic"),
              "");
    // The player whose clicks are measured; with both, the computer's, and
    // the microphone hums its own tone beside it.
    std::unique_ptr<TonePlayer> player, voice;
    int audioChoice = 0;
    if (j.sound != Sound::Nothing) {
        const bool computer = j.sound != Sound::Microphone;
        player = std::make_unique<TonePlayer>(computer ? "kestrova_null" : "kestrova_voice");
        ASSERT_TRUE(player->Playing());
        if (j.sound == Sound::Both) {
            voice = std::make_unique<TonePlayer>("kestrova_voice", 40, kVoiceHz);
            ASSERT_TRUE(voice->Playing());
        }
        const char *entry = j.sound == Sound::Both ? "audio=电脑播放的声音 (Kestrova_Null) 与麦克风 (Kestrova_Mic)"
                            : computer             ? "audio=电脑播放的声音 (Kestrova_Null)"
                                                   : "audio=Kestrova_Mic";
        audioChoice = SoundListIndex(entry);
        ASSERT_GE(audioChoice, 1) << entry;
    }

    ScreenClock clock(server.Display(), kClockX, kClockY);
    MapWatch maps(server.Display());
    Input input(server.Display());
    ASSERT_TRUE(clock.Ready() && maps.Ready() && input.Ready());

    std::ofstream(dir / "app/kestrova.ini")
        << "[cfg]\nsavedir=" << dir / "out"
        << "\nAudioChoseId=" << audioChoice << "\nAudioMix=" << (voice ? "kestrova_null.monitor|kestrova_mic" : "")
        << "\nshuiyingChose=1\nfrom=" << (j.area == Area::FullScreen ? 0 : 1) << "\noutext=" << j.ext
        << "\nfps=" << j.fps << "\n";
    ScopedEnv scale("QT_SCREEN_SCALE_FACTORS", j.scale);
    Program app(dir / "app/kestrova", dir / "home");
    ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();
    std::this_thread::sleep_for(500ms);

    // Start: the key, then the area where the mode asks for one.
    std::vector<Window> known{clock.Id()};
    int64_t asked = input.Key("alt+F1");
    int frameX = kClockX, frameY = kClockY;
    int64_t keyToOverlay = -1;
    if (j.area != Area::FullScreen) {
        const MapWatch::Event overlay = maps.FirstMapAfter(asked, known, 5000);
        ASSERT_NE(overlay.ms, 0) << "no overlay\n" << app.Stderr();
        keyToOverlay = overlay.ms - asked;
        known.push_back(overlay.window);
        std::this_thread::sleep_for(700ms);
        if (j.area == Area::Region) {
            asked = input.Drag(kRegionLeft, kRegionTop, kRegionRight, kRegionBottom);
            frameX -= kRegionLeft, frameY -= kRegionTop;
        } else {
            asked = input.Click(kClockX + ScreenClock::kWidth / 2, kClockY + ScreenClock::kHeight / 2);
            frameX = frameY = 0;
        }
    }
    const MapWatch::Event countdown = maps.FirstMapAfter(asked, known, 8000);
    ASSERT_NE(countdown.ms, 0) << "no countdown\n" << app.Stderr();
    const int64_t keyToCountdown = countdown.ms - asked;
    const int64_t countdownEnd = maps.UnmapOf(countdown.window, countdown.ms, 8000);
    ASSERT_NE(countdownEnd, 0) << "the countdown never ended\n" << app.Stderr();

    // Recording: a click of the player at 2 s and 7 s, a pause between them
    // where the journey has one, the stop at 10 s.
    auto at = [&](int64_t ms) {
        const int64_t wait = countdownEnd + ms - MonotonicMs();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    };
    std::vector<int64_t> clicks;
    int64_t pausedMs = 0;
    at(2000);
    if (player)
        clicks.push_back(player->Click() / 1000);
    if (j.pause) {
        at(3500);
        const int64_t pausedAt = input.Key("alt+F1");
        at(5500);
        pausedMs = input.Key("alt+F1") - pausedAt;
    }
    at(7000);
    if (player)
        clicks.push_back(player->Click() / 1000);
    at(10000);
    int64_t stopped = 0, commandStartMs = 0;
    if (j.stop == Stop::Hotkey) {
        stopped = input.Key("alt+F2");
    } else {
        // The stop is when the program has it: the command first loads the
        // program's libraries, which is printed on its own.
        const int64_t launched = MonotonicMs();
        std::string answer;
        int status = -1;
        std::thread command([&] { status = RunCommand({dir / "app/kestrova", "--stop"}, &answer); });
        for (int i = 0; i < 1000 && !stopped; ++i) {
            if (app.Stderr().find("kestrova: stop asked from the command line") != std::string::npos)
                stopped = MonotonicMs();
            else
                std::this_thread::sleep_for(5ms);
        }
        command.join();
        EXPECT_EQ(status, 0) << answer;
        ASSERT_NE(stopped, 0) << app.Stderr();
        commandStartMs = stopped - launched;
    }
    int64_t idle = 0;
    for (int i = 0; i < 1000 && !idle; ++i) {
        if (app.Stderr().find("kestrova: recording saved: ") != std::string::npos)
            idle = MonotonicMs();
        else
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(idle, 0) << app.Stderr();

    std::vector<fs::path> files = FilesIn(dir / "out");
    ASSERT_EQ(files.size(), 1u) << app.Stderr();
    const std::string file = files[0].string();
    if (const char *keep = std::getenv("KESTROVA_KEEP_JOURNEYS"))
        fs::copy_file(file, fs::path(keep) / (std::string(j.name) + "." + j.ext), fs::copy_options::overwrite_existing);
    const std::vector<Picture> pictures = ReadClock(file, frameX + ScreenClock::kMargin,
                                                    frameY + ScreenClock::kMargin, clock.Base());
    ASSERT_GT(pictures.size(), 60u);
    ASSERT_GE(pictures.front().clockMs, 0) << "the first picture shows no clock";
    const int64_t countdownToFirstFrame = pictures.front().clockMs - countdownEnd;
    const double recorded = pictures.back().pts - pictures.front().pts + 1.0 / j.fps;
    // As many pictures a second as were chosen, each in its own slot.
    const double pictureRate = double(pictures.size() - 1) / (pictures.back().pts - pictures.front().pts);
    const double durationError = recorded - double(stopped - countdownEnd - pausedMs) / 1000;

    double leadingSilence = NAN, worstAv = 0;
    if (player) {
        EXPECT_EQ(ProbeStreams(file, "audio").size(), 1u);
        leadingSilence = LeadingSilence(file);
        const std::vector<int16_t> samples = DecodedSound(file);
        for (int64_t click : clicks) {
            const double picture = double(click) / 1000 + PictureOffset(pictures, click);
            ASSERT_FALSE(std::isnan(picture)) << "no readable pictures around the click";
            const double heard = ClickOnset(samples, picture - 0.5);
            ASSERT_GT(heard, 0) << "the click at " << picture << " s is not in the sound";
            const double av = heard - picture;
            if (std::abs(av) > std::abs(worstAv))
                worstAv = av;
        }
        if (voice) {
            // Both tones at their levels through the recording.
            const size_t from = 44100, to = std::min(samples.size(), size_t(9 * 44100));
            for (double hz : {TonePlayer::kToneHz, kVoiceHz})
                EXPECT_NEAR(ToneDb(samples, from, to, hz), 0, 1) << hz << " Hz";
        }
    } else {
        EXPECT_TRUE(ProbeStreams(file, "audio").empty());
    }

    std::printf("[ journey  ] %s: key-to-overlay %lld ms, key-to-countdown %lld ms, countdown-to-first-frame %lld ms, "
                "duration error "
                "%+.3f s, %.2f pictures a second, leading silence %.3f s, A/V %+.1f ms, stop-to-idle %lld ms (the stop "
                "command's start-up: %lld ms)\n",
                j.name, static_cast<long long>(keyToOverlay), static_cast<long long>(keyToCountdown),
                static_cast<long long>(countdownToFirstFrame), durationError, pictureRate, leadingSilence,
                worstAv * 1000, static_cast<long long>(idle - stopped), static_cast<long long>(commandStartMs));
    EXPECT_LE(keyToCountdown, kKeyToCountdownMs) << app.Stderr();
    EXPECT_GE(countdownToFirstFrame, 0);
    EXPECT_LE(countdownToFirstFrame, kCountdownToFirstFrameMs);
    EXPECT_LE(std::abs(durationError), kDurationError);
    EXPECT_NEAR(pictureRate, j.fps, j.fps * 0.02);
    if (player) {
        EXPECT_LE(leadingSilence, kLeadingSilence);
        EXPECT_LE(std::abs(worstAv), kAvOffset);
    }
    EXPECT_LE(idle - stopped, kStopToIdleMs);

    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0) << app.Stderr();
}

// A client that sends the control socket one byte a second, and a main
// thread blocked for three seconds in the middle of a recording: the hotkey
// still starts the countdown at once, and the file holds every picture of
// the screen as it changed, with no frozen stretch.
using JourneyUnderStress = Journeys;
TEST_F(JourneyUnderStress, ASlowClientAndAStalledWindowCostNoPicture)
{
    TestXServer server("1920x1080x24", {"+extension", "XFIXES", "+extension", "RANDR"});
    ASSERT_TRUE(server.Running());
    ScopedEnv display("DISPLAY", server.Display());
    ScreenClock clock(server.Display(), kClockX, kClockY);
    MapWatch maps(server.Display());
    Input input(server.Display());
    ASSERT_TRUE(clock.Ready() && maps.Ready() && input.Ready());
    std::ofstream(dir / "app/kestrova.ini") << "[cfg]\nsavedir=" << dir / "out"
                                            << "\nAudioChoseId=0\nshuiyingChose=1\nfrom=0\noutext=mp4\n";
    Program app(dir / "app/kestrova", dir / "home");
    // The block the test asks for below.
    constexpr int kBlockMs = 3000;
    app.AllowStall(kBlockMs + 500);
    ASSERT_TRUE(app.WaitForWindow()) << app.Stderr();

    // The slow client: connected, and one byte of a command each second.
    const std::string socketPath = ControlSocket::DefaultPath();
    ASSERT_FALSE(socketPath.empty());
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        while (dripping) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                for (int i = 0; i < 3 && dripping && ::send(fd, "t", 1, MSG_NOSIGNAL) == 1; ++i)
                    std::this_thread::sleep_for(1s);
            ::close(fd);
        }
    });
    std::this_thread::sleep_for(1500ms);

    const int64_t asked = input.Key("alt+F1");
    const MapWatch::Event countdown = maps.FirstMapAfter(asked, {clock.Id()}, 8000);
    ASSERT_NE(countdown.ms, 0) << "no countdown\n" << app.Stderr();
    const int64_t countdownEnd = maps.UnmapOf(countdown.window, countdown.ms, 8000);
    ASSERT_NE(countdownEnd, 0) << app.Stderr();
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + 2s);
    app.Signal(SIGUSR1);
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + 6s);
    const int64_t stopped = input.Key("alt+F2");
    bool saved = false;
    for (int i = 0; i < 1000 && !saved; ++i) {
        saved = app.Stderr().find("kestrova: recording saved: ") != std::string::npos;
        std::this_thread::sleep_for(10ms);
    }
    dripping = false;
    drip.join();
    ASSERT_TRUE(saved) << app.Stderr();
    EXPECT_EQ(MainThreadStalls(app.Stderr()).size(), 1u) << "the block was not made\n" << app.Stderr();

    std::vector<fs::path> files = FilesIn(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    const std::vector<Picture> pictures =
        ReadClock(files[0].string(), kClockX + ScreenClock::kMargin, kClockY + ScreenClock::kMargin, clock.Base());
    ASSERT_GT(pictures.size(), 60u);
    // Each picture shows a later clock than the one before, and none is far
    // behind its slot.
    int64_t worstStep = 0;
    int repeated = 0;
    for (size_t i = 1; i < pictures.size(); ++i) {
        if (pictures[i].clockMs < 0 || pictures[i - 1].clockMs < 0)
            continue;
        const int64_t step = pictures[i].clockMs - pictures[i - 1].clockMs;
        repeated += step <= 0;
        worstStep = std::max(worstStep, step);
    }
    const double recorded = pictures.back().pts - pictures.front().pts + 1.0 / 15;
    std::printf("[ journey  ] under stress: key-to-countdown %lld ms, %zu pictures, %d repeated, longest step "
                "%lld ms, duration error %+.3f s\n",
                static_cast<long long>(countdown.ms - asked), pictures.size(), repeated,
                static_cast<long long>(worstStep), recorded - double(stopped - countdownEnd) / 1000);
    EXPECT_LE(countdown.ms - asked, kKeyToCountdownMs);
    EXPECT_EQ(repeated, 0);
    EXPECT_LE(worstStep, 250);
    EXPECT_LE(std::abs(recorded - double(stopped - countdownEnd) / 1000), kDurationError);

    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(), 0) << app.Stderr();
}

INSTANTIATE_TEST_SUITE_P(, Journeys, ::testing::ValuesIn(kJourneys),
                         [](const ::testing::TestParamInfo<Journey> &info) { return std::string(info.param.name); });

}  // namespace
