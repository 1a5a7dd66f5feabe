// Recordings with sound through the engine and the job builder's option
// strings, on an X server and a sound server of the test's own: the tone that
// plays comes out in each container, a flash and a click made together stay
// together, a pause takes the same time out of both streams, recordings go
// on when the sound server goes away and have sound again when it comes
// back. Without a sound server the program starts and records the screen
// without sound.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <csignal>
#include <filesystem>

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/SoundTestSupport.h"
#include "support/FakeDeviceList.h"
#include "support/FakeDevices.h"
#include "support/Process.h"
#include "support/SharedState.h"
#include "support/TempDir.h"
#include "state/DeviceLists.h"
#include "state/SharedState.h"
#include "capture/CaptureNotices.h"
#include "capture/CaptureDevice.h"
#include "capture/CaptureDeviceSound.h"
#include "encoder/FFEncoder.h"
#include "encoder/InputFormat.h"
#include "platform/X11Display.h"
#include "recording/EncoderEngine.h"
#include "recording/JobBuilder.h"

namespace {

using namespace std::chrono_literals;

// The recorded area; a window covers it exactly.
constexpr int kLeft = 100, kTop = 100, kWidth = 320, kHeight = 240;
// A flash brightens the area from black to white over this time.
constexpr double kRampSeconds = 0.4;
// Sound buffers of the device's default size: 4096 bytes of 44100 Hz
// stereo 16-bit sound.
constexpr double kBufferSeconds = 4096.0 / 4 / 44100;

void SleepUntil(int64_t at)
{
    int64_t d = at - av_gettime_relative();
    if (d > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(d));
}

// The window over the recorded area, black until it flashes.
class FlashWindow {
public:
    FlashWindow()
    {
        dpy_ = X11OpenDisplay().release();
        if (!dpy_)
            return;
        XSetWindowAttributes a;
        a.override_redirect = True;
        a.background_pixel = 0;
        win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), kLeft, kTop, kWidth, kHeight, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(dpy_, win_);
        XSync(dpy_, False);
    }
    ~FlashWindow()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    bool Ready() const { return dpy_ != nullptr; }
    // From the moment `at` on, brightens the area evenly to white in
    // kRampSeconds, holds it, and goes back to black.
    void Flash(int64_t at)
    {
        SleepUntil(at);
        for (;;) {
            double part = double(av_gettime_relative() - at) / 1e6 / kRampSeconds;
            Paint(part >= 1 ? 255 : int(std::lround(part * 255)));
            if (part >= 1)
                break;
            std::this_thread::sleep_for(2ms);
        }
        std::this_thread::sleep_for(500ms);
        Paint(0);
    }

private:
    void Paint(int gray)
    {
        XSetWindowBackground(dpy_, win_, static_cast<unsigned long>(gray) * 0x010101UL);
        XClearWindow(dpy_, win_);
        XSync(dpy_, False);
    }
    Display *dpy_ = nullptr;
    Window win_ = 0;
};

// A camera of the test's own, taking the place of the V4L2 input the camera
// job opens: grey pictures of 160x120, 15 a second, stamped with the wall
// clock as V4L2 cameras stamp theirs, the first 0.3 s after the start. It
// shows what a FlashWindow would: from cameraFlashAt (av_gettime_relative)
// on, brightening to white in kRampSeconds, white for half a second, then
// black again.
std::atomic<int64_t> cameraFlashAt{INT64_MAX};

struct TTestCamera {
    const AVClass *cls;
    int64_t next;        // wall-clock µs of the next picture; 0 before the first
    int64_t wallOffset;  // wall clock minus av_gettime_relative()
};

int TestCameraPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *d = static_cast<TTestCamera *>(s->priv_data);
    const int64_t now = av_gettime();
    if (d->next == 0) {
        // Like a real camera, it takes a while to give its first picture.
        av_usleep(300000);
        d->next = av_gettime();
        d->wallOffset = d->next - av_gettime_relative();
    } else if (now - d->next > 200000) {
        d->next += (now - d->next) / 66667 * 66667;  // kept only its latest
    } else if (d->next > now) {
        av_usleep(unsigned(d->next - now));
    }
    const double part = double(d->next - d->wallOffset - cameraFlashAt.load()) / 1e6 / kRampSeconds;
    const int gray = part < 0 || part > 1 + 0.5 / kRampSeconds ? 0 : part >= 1 ? 255 : int(std::lround(part * 255));
    const int ret = FakePicture(pkt, gray);
    pkt->pts = pkt->dts = d->next;
    d->next += 66667;
    return ret;
}

// Registers the test camera under the camera job's input format name.
void RegisterTestCamera()
{
    static const AVClass cls = FakeDeviceClass("TestCamera", AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT);
    static TInputFormat f = MakeFakeDevice(
        "v4l2", &cls, [](AVFormatContext *s) { return AddFakeStream(s, true); }, TestCameraPacket,
        sizeof(TTestCamera));
    AddAdditionalInputFormat(&f);
}

// The system's sound inputs and the test camera.
FakeDeviceList TestCameraList()
{
    FakeDeviceList list({{"Test Camera", "/dev/test-camera"}}, {});
    list.systemSounds = true;
    return list;
}

// One recording of the area through the job builder.
struct Recording {
    explicit Recording(const std::string &path) : path(path)
    {
        encoder = std::make_unique<TFFEncoder>(nullptr);
        target.Encoder = encoder.get();
        target.PauseFlag = &pauseFlag;
        target.RecordCursor = false;
        target.ShowMessage = [this](const std::string &m) { message = m; };
    }
    bool Start()
    {
        return encoder->LoadAVLib("") && StartRecordingJob(target, path, kLeft, kTop, kWidth, kHeight);
    }
    // As the program does: the devices get ready, the countdown runs (here
    // shorter than the program's five seconds, longer than the two that
    // an output queues at most), the recording starts.
    bool StartAfterCountdown()
    {
        PrepareRecordingJob(target);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return Start();
    }
    void Stop()
    {
        encoder->Stop(true);
        encoder->ClearTasks();
    }
    // From now on, the codes of the notices the recording gives.
    void KeepNotices()
    {
        encoder->OnNotice = [this](const TInputNotice &notice) {
            std::lock_guard<std::mutex> g(noticesLock);
            notices.push_back(notice.Code);
        };
    }
    std::vector<int> Notices()
    {
        std::lock_guard<std::mutex> g(noticesLock);
        return notices;
    }
    std::string path, message;
    std::mutex noticesLock;
    std::vector<int> notices;
    std::atomic<int32_t> pauseFlag{0};
    std::unique_ptr<TFFEncoder> encoder;
    TJobTarget target;
};

class SoundRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display_.Ready())
            GTEST_SKIP() << "cannot start Xvfb";
        register_gdi_capture();
        ResetSharedState();
        pub::CaptureMode = TCaptureMode::Region;
        pub::Quality = TQuality::High;
        pub::WatermarkMode = TWatermarkMode::Off;
    }
    void TearDown() override { pub::SetCaptureDeviceEnumerator(nullptr); }
    // Chooses the null sink's monitor by its position in the sound list.
    void ChooseMonitor()
    {
        int index = MonitorListIndex();
        ASSERT_GE(index, 1);
        pub::AudioDeviceIndex = index;
    }
    // Records the test camera or the screen, with the null sink's monitor.
    void ChooseCameraOrScreen(bool camera)
    {
        RegisterTestCamera();
        pub::SetCaptureDeviceEnumerator(camera ? &cameras_ : nullptr);
        ChooseMonitor();
        pub::CaptureMode = camera ? TCaptureMode::Camera : TCaptureMode::Region;
        pub::VideoDeviceIndex = camera ? 0 : -1;
        cameraFlashAt = INT64_MAX;
    }
    // Flashes what is recorded from the moment `at` on, the window over the
    // area or the test camera's pictures, and returns when the flash is over.
    static void FlashPicture(FlashWindow &window, bool camera, int64_t at)
    {
        if (!camera)
            return window.Flash(at);
        cameraFlashAt = at;
        SleepUntil(at + int64_t((kRampSeconds + 0.5) * 1e6));
    }
    // Chooses what the computer plays together with the microphone: two
    // outputs of the test's own server stand for them, the server's own and
    // "kestrova_mic" (loaded by the caller), whose monitor the list takes
    // for the default input.
    void ChooseMix()
    {
        pub::SetCaptureDeviceEnumerator(&mixSources_);
        pub::BuildDeviceLists();
        const auto &list = *pub::AudioDeviceList;
        const auto it = std::find_if(list.begin(), list.end(), [](const pub::TDeviceEntry &e) {
            return pub::ListedText(e) == "audio=电脑播放的声音 (Kestrova_Null) 与麦克风 (Kestrova_Mic)";
        });
        ASSERT_NE(it, list.end());
        pub::AudioDeviceIndex = int(it - list.begin());
    }
    std::string File(const std::string &name) const { return dir_ / name; }
    // The containers and their sound's codecs.
    struct TContainerCase {
        const char *ext, *codec;
    };
    static constexpr TContainerCase kContainers[] = {{"mp4", "aac"}, {"avi", "mp3"}, {"wmv", "wmav2"}};
    // Starts one recording in each container, "<stem>.<ext>"; with
    // countdown, as the program does, all three get their sound ready first.
    void StartEachContainer(const std::string &stem, std::vector<std::unique_ptr<Recording>> &recs,
                            bool countdown = false)
    {
        for (const auto &c : kContainers) {
            recs.push_back(std::make_unique<Recording>(File(stem + "." + c.ext)));
            if (countdown)
                PrepareRecordingJob(recs.back()->target);
        }
        if (countdown)
            std::this_thread::sleep_for(std::chrono::seconds(3));
        for (size_t i = 0; i < recs.size(); ++i) {
            pub::Container = *choice::ContainerFromIni(kContainers[i].ext);
            ASSERT_TRUE(recs[i]->Start()) << recs[i]->message;
        }
    }
    // The file has one sound stream, of the codec, 44.1 kHz stereo.
    static void ExpectStereoSound(const std::string &file, const char *codec)
    {
        auto audio = ProbeStreams(file, "audio");
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].codec, codec);
        EXPECT_EQ(audio[0].sampleRate, 44100);
        EXPECT_EQ(audio[0].channels, 2);
    }
    // Records name (an MP4) with a flash and a click, a pause of 3 s, and
    // another flash and click; checks what the pause took out.
    void RecordPausedFlashes(TonePlayer &tone, const std::function<void(int64_t)> &flash, const std::string &name);

    PrivateDisplay display_;
    TempDir dir_;
    FakeDeviceList cameras_ = TestCameraList();
    FakeDeviceList mixSources_{
        {}, {{"Kestrova_Null", "kestrova_null.monitor", true}, {"Kestrova_Mic", "kestrova_mic.monitor", false, true}}};
};

const char *const kLoadMicrophone =
    "pactl load-module module-null-sink sink_name=kestrova_mic sink_properties=device.description=Kestrova_Mic";
constexpr double kMicrophoneHz = 600;

TEST_F(SoundRecord, ToneFlashAndClickInEachContainer)
{
    TestSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "cannot start a private pulseaudio";
    TonePlayer tone;
    ASSERT_TRUE(tone.Playing());
    FlashWindow flash;
    ASSERT_TRUE(flash.Ready());
    ChooseMonitor();

    const auto &cases = kContainers;
    std::vector<std::unique_ptr<Recording>> recs;
    ASSERT_NO_FATAL_FAILURE(StartEachContainer("tone", recs));
    std::this_thread::sleep_for(5s);
    const int64_t click = tone.Click();
    ASSERT_GT(click, 0);
    flash.Flash(click);
    std::this_thread::sleep_for(4s);
    for (auto &r : recs)
        r->Stop();

    for (size_t i = 0; i < recs.size(); ++i) {
        const std::string &file = recs[i]->path;
        SCOPED_TRACE(file);
        ExpectStereoSound(file, cases[i].codec);

        std::vector<int16_t> sound = DecodedSound(file);
        EXPECT_NEAR(PeakFrequency(sound, 44100, 4 * 44100), TonePlayer::kToneHz, 10);
        const double videoSeconds = VideoSeconds(file), soundSeconds = double(sound.size()) / 44100;
        EXPECT_GT(videoSeconds, 8.5);
        EXPECT_NEAR(soundSeconds, videoSeconds, 0.1);

        double click = ClickOnset(sound, 3.0), flashAt = RampOnset(FrameBrightness(file), 3.0, kRampSeconds);
        ASSERT_GT(click, 0);
        ASSERT_GT(flashAt, 0);
        std::printf("%s: click %+.1f ms from the flash\n", file.c_str(), (click - flashAt) * 1000);
        EXPECT_NEAR(click, flashAt, 0.02) << "click at " << click << " s, flash at " << flashAt << " s";
    }
}

// The computer's sound and the microphone mixed: each plays a tone of its
// own, and both click at once, the computer into the left channel and the
// microphone into the right, so that the two copies of the click can be
// told apart in the file. A flash on the screen goes with the computer's
// click.
TEST_F(SoundRecord, TheComputersSoundAndTheMicrophoneMixedInEachContainer)
{
    TestSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "cannot start a private pulseaudio";
    ASSERT_NE(ShellOutput(kLoadMicrophone), "");
    TonePlayer computer("kestrova_null", 40, TonePlayer::kToneHz, 0);
    TonePlayer microphone("kestrova_mic", 40, kMicrophoneHz, 1);
    ASSERT_TRUE(computer.Playing());
    ASSERT_TRUE(microphone.Playing());
    FlashWindow flash;
    ASSERT_TRUE(flash.Ready());
    ChooseMix();

    const auto &cases = kContainers;
    std::vector<std::unique_ptr<Recording>> recs;
    ASSERT_NO_FATAL_FAILURE(StartEachContainer("mix", recs, true));
    std::this_thread::sleep_for(4s);
    const int64_t computerClick = computer.Click(), microphoneClick = microphone.Click();
    ASSERT_GT(computerClick, 0);
    ASSERT_GT(microphoneClick, 0);
    flash.Flash(computerClick);
    std::this_thread::sleep_for(3s);
    for (auto &r : recs)
        r->Stop();

    const double madeApart = double(microphoneClick - computerClick) / 1e6;
    for (size_t i = 0; i < recs.size(); ++i) {
        const std::string &file = recs[i]->path;
        SCOPED_TRACE(file);
        ExpectStereoSound(file, cases[i].codec);

        const std::vector<int16_t> left = DecodedSound(file, 44100, 0), right = DecodedSound(file, 44100, 1);
        const double computerTone = ToneDb(left, 44100, 3 * 44100, TonePlayer::kToneHz);
        const double microphoneTone = ToneDb(left, 44100, 3 * 44100, kMicrophoneHz);
        const double computerAt = ClickOnset(left, 3.0), microphoneAt = ClickOnset(right, 3.0);
        const double flashAt = RampOnset(FrameBrightness(file), 3.0, kRampSeconds);
        ASSERT_GT(computerAt, 0);
        ASSERT_GT(microphoneAt, 0);
        ASSERT_GT(flashAt, 0);
        std::printf("%s: tones %+.2f dB (computer), %+.2f dB (microphone); the click's copies %+.1f ms apart, "
                    "the computer's %+.1f ms from the flash\n",
                    file.c_str(), computerTone, microphoneTone, (microphoneAt - computerAt - madeApart) * 1000,
                    (computerAt - flashAt) * 1000);
        EXPECT_NEAR(computerTone, 0, 1);
        EXPECT_NEAR(microphoneTone, 0, 1);
        EXPECT_NEAR(microphoneAt - computerAt, madeApart, 0.005) << "one instant, one click";
        EXPECT_NEAR(computerAt, flashAt, 0.02) << "click at " << computerAt << " s, flash at " << flashAt << " s";
    }
}

// The microphone goes away during a mixed recording: the computer's sound
// goes on to the end at its level, the window is told which one went, and
// a recording started without it names it and does not start.
TEST_F(SoundRecord, TheMixGoesOnWithTheComputersSoundWhenTheMicrophoneGoes)
{
    TestSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "cannot start a private pulseaudio";
    const std::string micModule = ShellOutput(kLoadMicrophone);
    ASSERT_NE(micModule, "");
    TonePlayer computer;
    auto microphone = std::make_unique<TonePlayer>("kestrova_mic", 40, kMicrophoneHz);
    ASSERT_TRUE(computer.Playing());
    ASSERT_TRUE(microphone->Playing());
    ChooseMix();
    pub::Container = TContainer::Mp4;
    Recording rec(File("mic-gone.mp4"));
    rec.KeepNotices();
    ASSERT_TRUE(rec.Start()) << rec.message;
    std::this_thread::sleep_for(3s);
    microphone.reset();
    ShellOutput("pactl unload-module " + micModule);
    std::this_thread::sleep_for(4s);
    EXPECT_TRUE(rec.encoder->Running()) << "the recording goes on";
    rec.Stop();

    const std::vector<int16_t> sound = DecodedSound(rec.path);
    const double seconds = double(sound.size()) / 44100;
    EXPECT_NEAR(seconds, VideoSeconds(rec.path), 0.1) << "sound to the end";
    EXPECT_NEAR(ToneDb(sound, 44100, 2 * 44100, kMicrophoneHz), 0, 1) << "the microphone before";
    const auto lastFrom = size_t((seconds - 2.5) * 44100), lastTo = size_t((seconds - 0.5) * 44100);
    EXPECT_NEAR(ToneDb(sound, lastFrom, lastTo, TonePlayer::kToneHz), 0, 1) << "the computer's, to the end";
    EXPECT_LT(ToneDb(sound, lastFrom, lastTo, kMicrophoneHz), -30) << "silence in the microphone's place";
    EXPECT_EQ(rec.Notices(), std::vector<int>{static_cast<int>(TCaptureNotice::MicrophoneGone)});

    Recording without(File("no-mic.mp4"));
    EXPECT_FALSE(without.Start());
    EXPECT_EQ(without.message.rfind("无法打开声音输入“Kestrova_Mic”", 0), 0u) << without.message;
    EXPECT_FALSE(without.encoder->Running());
}

TEST_F(SoundRecord, TheToneIsThereFromTheFirstPicture)
{
    TestSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "cannot start a private pulseaudio";
    // A player that keeps the output's usual two seconds queued: what the
    // monitor delivers is heard up to that much later.
    TonePlayer tone("kestrova_null", 2000);
    ASSERT_TRUE(tone.Playing());
    ChooseMonitor();
    // One after the other, as a user records.
    int n = 0;
    for (const char *ext : {"mp4", "avi", "wmv", "mp4"}) {
        pub::Container = *choice::ContainerFromIni(ext);
        Recording rec(File("lead" + std::to_string(++n) + "." + ext));
        SCOPED_TRACE(rec.path);
        ASSERT_TRUE(rec.StartAfterCountdown()) << rec.message;
        std::this_thread::sleep_for(2500ms);
        rec.Stop();
        EXPECT_LE(LeadingSilence(rec.path), 0.1);
    }
}

TEST_F(SoundRecord, TheChosenSourceIsRecordedOrNamedWhenTheListChanged)
{
    // Two outputs besides the server's own; the tone plays on B, and A goes
    // away between choosing and recording.
    const struct {
        const char *what;
        const char *chosen;  // the entry chosen
        bool records;        // else: the start fails with a message naming it
    } cases[] = {
        {"an entry before the chosen one goes away", "audio=电脑播放的声音 (Kestrova_B)", true},
        {"the chosen one goes away", "audio=电脑播放的声音 (Kestrova_A)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestSoundServer server;
        if (!server.Ready())
            GTEST_SKIP() << "cannot start a private pulseaudio";
        const std::string moduleA =
            ShellOutput("pactl load-module module-null-sink sink_name=kestrova_a sink_properties=device.description=Kestrova_A");
        ASSERT_NE(moduleA, "");
        ASSERT_NE(ShellOutput("pactl load-module module-null-sink sink_name=kestrova_b "
                              "sink_properties=device.description=Kestrova_B"),
                  "");
        TonePlayer tone("kestrova_b");
        ASSERT_TRUE(tone.Playing());
        pub::BuildDeviceLists();
        const auto &list = *pub::AudioDeviceList;
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const pub::TDeviceEntry &e) { return pub::ListedText(e) == c.chosen; });
        ASSERT_NE(it, list.end());
        pub::AudioDeviceIndex = int(it - list.begin());
        ShellOutput("pactl unload-module " + moduleA);

        pub::Container = TContainer::Mp4;
        Recording rec(File("changed.mp4"));
        if (!c.records) {
            EXPECT_FALSE(rec.Start());
            EXPECT_EQ(rec.message.rfind("无法打开声音输入“电脑播放的声音 (Kestrova_A)”", 0), 0u) << rec.message;
            continue;
        }
        ASSERT_TRUE(rec.Start()) << rec.message;
        std::this_thread::sleep_for(2s);
        rec.Stop();
        std::vector<int16_t> sound = DecodedSound(rec.path);
        ASSERT_GT(sound.size(), 44100u);
        EXPECT_NEAR(PeakFrequency(sound, 22050, 44100), TonePlayer::kToneHz, 10);
    }
}

// A flash and a click made together, then a pause, then another flash and
// click: on the screen and from a camera, whose pictures the engine takes
// the pause out of while the capture device takes it out of the sound.
TEST_F(SoundRecord, APauseTakesTheSameTimeOutOfBothStreams)
{
    TestSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "cannot start a private pulseaudio";
    TonePlayer tone;
    FlashWindow window;
    ASSERT_TRUE(window.Ready());
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "camera" : "screen");
        ChooseCameraOrScreen(camera);
        const std::function<void(int64_t)> flash = [&](int64_t at) { FlashPicture(window, camera, at); };
        RecordPausedFlashes(tone, flash, camera ? "camera.mp4" : "pause.mp4");
    }
}

void SoundRecord::RecordPausedFlashes(TonePlayer &tone, const std::function<void(int64_t)> &flash,
                                      const std::string &name)
{
    pub::Container = TContainer::Mp4;
    Recording rec(File(name));
    ASSERT_TRUE(rec.Start()) << rec.message;

    std::this_thread::sleep_for(1500ms);
    const int64_t first = tone.Click();
    ASSERT_GT(first, 0);
    flash(first);
    std::this_thread::sleep_for(500ms);
    TEncoderEngine engine(rec.target);
    // Measured inside the flag's change on both ends, as the device sees it.
    engine.Pause();
    const int64_t pausedAt = av_gettime_relative();
    std::this_thread::sleep_for(3s);
    engine.Resume();
    const double paused = double(av_gettime_relative() - pausedAt) / 1e6;
    std::this_thread::sleep_for(1s);
    const int64_t second = tone.Click();
    ASSERT_GT(second, 0);
    flash(second);
    std::this_thread::sleep_for(1s);
    rec.Stop();

    const double between = double(second - first) / 1e6 - paused;
    std::vector<int16_t> sound = DecodedSound(rec.path);
    auto frames = FrameBrightness(rec.path);
    const double click1 = ClickOnset(sound, 0.5), flash1 = RampOnset(frames, 0.5, kRampSeconds);
    ASSERT_GT(click1, 0);
    ASSERT_GT(flash1, 0);
    const double click2 = ClickOnset(sound, click1 + 1.0), flash2 = RampOnset(frames, flash1 + 1.0, kRampSeconds);
    ASSERT_GT(click2, 0);
    ASSERT_GT(flash2, 0);
    // The sound loses the pause to within one buffer's duration. The picture
    // loses it to within one frame slot: the screen side sees the flag at
    // its next frame at the latest.
    EXPECT_NEAR(click2 - click1, between, kBufferSeconds);
    EXPECT_NEAR(flash2 - flash1, between, 1.0 / 15 + 0.015);
    // And they play together.
    EXPECT_NEAR(click1, flash1, 0.02);
}

// The picture, of the screen or of a camera, goes on without its sound:
// silence takes the sound's place, so both streams last as long.
TEST_F(SoundRecord, TheSoundServerGoingAwayLeavesSilenceUnderThePicture)
{
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "camera" : "screen");
        TestSoundServer server;
        if (!server.Ready())
            GTEST_SKIP() << "cannot start a private pulseaudio";
        ChooseCameraOrScreen(camera);
        pub::Container = TContainer::Mp4;
        Recording rec(File(camera ? "lost-camera.mp4" : "lost.mp4"));
        ASSERT_TRUE(rec.Start()) << rec.message;
        std::this_thread::sleep_for(2500ms);
        server.Stop();
        std::this_thread::sleep_for(2500ms);
        EXPECT_TRUE(rec.encoder->Running()) << "the recording goes on";
        rec.Stop();
        EXPECT_EQ(ProbeStreams(rec.path, "audio").size(), 1u);
        const double video = VideoSeconds(rec.path);
        EXPECT_GT(video, 4.0);
        EXPECT_NEAR(double(DecodedSound(rec.path).size()) / 44100, video, 0.5) << "silence where the sound went away";
        EXPECT_EQ(ShellOutput("ffmpeg -v error -i '" + rec.path + "' -f null - 2>&1"), "") << "the file plays";
    }
}

// The sound server restarts (after an update, a crash), or the recorded
// output is removed and added again, during a recording of the screen or of
// a camera: the recording has sound again from the source's return on,
// silence where it was away, and the sound still plays with the picture.
// Both the loss and the return are told. Beside a camera the silence is
// paced by the clock alone, as the device has no picture of its own.
TEST_F(SoundRecord, TheSoundComesBackWithItsSource)
{
    TestSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "cannot start a private pulseaudio";
    const std::string loadSink =
        "pactl load-module module-null-sink sink_name=kestrova_null sink_properties=device.description=Kestrova_Null";
    const struct {
        const char *what;
        bool camera;
        std::function<void()> away;
        std::function<bool()> back;
    } cases[] = {
        {"the server restarts", false, [&] { server.Stop(); }, [&] { return server.Restart(); }},
        {"the output is removed and added again", false,
         [&] {
             ShellOutput("pactl unload-module $(pactl list short modules | awk '/module-null-sink/ {print $1}')");
         },
         [&] { return !ShellOutput(loadSink).empty(); }},
        {"the server is killed and restarts, beside a camera", true, [&] { server.Stop(SIGKILL); },
         [&] { return server.Restart(); }},
    };
    FlashWindow window;
    ASSERT_TRUE(window.Ready());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto tone = std::make_unique<TonePlayer>();
        ASSERT_TRUE(tone->Playing());
        ChooseCameraOrScreen(c.camera);
        pub::Container = TContainer::Mp4;
        Recording rec(File("back.mp4"));
        rec.KeepNotices();
        ASSERT_TRUE(rec.Start()) << rec.message;
        std::this_thread::sleep_for(5s);
        const int64_t goneAt = av_gettime_relative();
        c.away();
        tone.reset();
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(c.back());
        const int64_t backAt = av_gettime_relative();
        // A fresh output mixes ahead by a long latency, and its monitor hands
        // that stretch to no one: the player's own listener tells when the
        // monitor first delivers, after which the sound can be recorded.
        tone = std::make_unique<TonePlayer>();
        ASSERT_TRUE(tone->Playing());
        const int64_t deliversAt = av_gettime_relative();
        std::this_thread::sleep_for(1500ms);
        const int64_t click = tone->Click();
        ASSERT_GT(click, 0);
        FlashPicture(window, c.camera, click);
        std::this_thread::sleep_for(1500ms);
        rec.Stop();

        // The picture's clock: the flash began at the click's moment.
        std::vector<int16_t> sound = DecodedSound(rec.path);
        const double flashAt = RampOnset(FrameBrightness(rec.path), 8.0, kRampSeconds);
        const double clickAt = ClickOnset(sound, 8.0);
        ASSERT_GT(flashAt, 0);
        ASSERT_GT(clickAt, 0);
        auto inFile = [&](int64_t t) { return flashAt + double(t - click) / 1e6; };
        const double gone = inFile(goneAt), back = inFile(backAt), delivers = inFile(deliversAt);
        // The tone's first sample after the loss: the sound's return. It
        // comes once the device has found the source again (a retry, and the
        // time an open takes) and the monitor delivers, whichever is later.
        const double returned = SoundOnset(sound, gone + 0.1, 3000);
        const double due = std::max(delivers, back + kWaveReopenIntervalMs / 1000.0 + 0.25);
        std::printf("%s: gone at %.3f s, back at %.3f s, the monitor delivering at %.3f s; sound back at %.3f s "
                    "(%+.0f ms from the monitor); click %+.1f ms from the flash\n",
                    c.what, gone, back, delivers, returned, (returned - delivers) * 1000, (clickAt - flashAt) * 1000);

        EXPECT_NEAR(PeakFrequency(sound, 44100, size_t((gone - 0.5) * 44100)), TonePlayer::kToneHz, 10);
        EXPECT_GT(returned, back - 0.02) << "silence while the source was away";
        EXPECT_LT(returned, due + 0.05) << "sound from the source's return on";
        EXPECT_NEAR(PeakFrequency(sound, size_t((returned + 0.1) * 44100), size_t((flashAt - 0.1) * 44100)),
                    TonePlayer::kToneHz, 10);
        EXPECT_NEAR(clickAt, flashAt, 0.02) << "click at " << clickAt << " s, flash at " << flashAt << " s";
        EXPECT_NEAR(double(sound.size()) / 44100, VideoSeconds(rec.path), 0.1);
        EXPECT_EQ(ShellOutput("ffmpeg -v error -i '" + rec.path + "' -f null - 2>&1"), "") << "the file plays";
        EXPECT_EQ(rec.Notices(), (std::vector<int>{static_cast<int>(TCaptureNotice::SoundGone),
                                                   static_cast<int>(TCaptureNotice::SoundBack)}));
    }
}

TEST_F(SoundRecord, WithoutASoundServerScreenRecordingsHaveNoSound)
{
    ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/kestrova-no-server");

    // The program starts, shows its window, and keeps an empty sound list.
    {
        TempDir home;
        std::filesystem::copy_file(std::string(KESTROVA_BINARY_DIR) + "/kestrova", home / "kestrova");
        Program program(home / "kestrova", home.path());
        EXPECT_TRUE(program.WaitForWindow()) << program.Stderr();
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(), 0) << program.Stderr();
        EXPECT_NE(ReadText(home / "kestrova.ini").find("AudioChoseId=-1\n"), std::string::npos)
            << ReadText(home / "kestrova.ini");
    }

    pub::BuildDeviceLists();
    EXPECT_TRUE(pub::AudioDeviceList->empty());
    pub::Container = TContainer::Mp4;
    Recording rec(File("silent.mp4"));
    ASSERT_TRUE(rec.Start()) << rec.message;
    std::this_thread::sleep_for(2s);
    rec.Stop();
    EXPECT_TRUE(ProbeStreams(rec.path, "audio").empty());
    EXPECT_GT(VideoSeconds(rec.path), 1.0);
}

}  // namespace
