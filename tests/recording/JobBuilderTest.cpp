#include <gtest/gtest.h>

#include <fstream>

#include "support/SharedState.h"
#include "support/EngineTestSupport.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "state/DeviceLists.h"
#include "state/SharedState.h"
#include "recording/JobBuilder.h"

namespace {

// Puts the shared state back to a known state around every test.
class Builder : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        ResetSharedState();
        pub::AudioDeviceIndex = 0;
        pub::WatermarkMode = TWatermarkMode::Off;
        pub::AppDir = dir.path() + "/";
        // No device lists: a sound input is known by its position only.
        pub::SetCaptureDeviceEnumerator(&none_);
        pub::BuildDeviceLists();
        pub::SetCaptureDeviceEnumerator(nullptr);
        pub::AudioDeviceIndex = 0;
    }
    struct NoDevices : pub::CaptureDeviceEnumerator {
        bool Devices(int, std::vector<pub::CaptureDevice> &) override { return false; }
    } none_;
    // A PNG of the given size, made by ffmpeg.
    std::string MakePng(const std::string &name, int w, int h)
    {
        const std::string path = (dir / name);
        MakeColorPng(path, w, h, "0x00ff00");
        return path;
    }
};

// The AAC encoder this FFmpeg build leads to.
std::string Aac()
{
    return ChooseAacEncoder();
}

TEST_F(Builder, AacFallbackIsTheBuiltInEncoder)
{
    // Debian's FFmpeg has none of the AAC library encoders.
    EXPECT_EQ(Aac(), "aac -strict experimental");
}

TEST_F(Builder, CodecChoiceByContainer)
{
    const struct {
        const char *ext, *video, *audio;
    } cases[] = {
        {"avi", "mpeg4", "libmp3lame"},
        {"wmv", "wmv2", "wmav2"},
        {"mp4", "libx264", nullptr},
        {"MP4", "libx264", nullptr},
        {"AVI", "libx264", nullptr},  // compared exactly, case included
        {"", "libx264", nullptr},
    };
    for (const auto &c : cases) {
        // As the settings file's text is read: one no container has is MP4.
        pub::Container = choice::ContainerFromIni(c.ext).value_or(TContainer::Mp4);
        EXPECT_EQ(ChooseVideoCodec(), c.video) << c.ext;
        EXPECT_EQ(ChooseAudioCodec(), c.audio ? std::string(c.audio) : Aac()) << c.ext;
    }
}

TEST_F(Builder, OutputOptionsByContainerAndSound)
{
    const struct {
        const char *ext;
        int audio;
        std::string expected;
    } cases[] = {
        {"mp4", 1, "-c:a " + Aac() + " -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"mp4", 0, " -c:v libx264 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"avi", 1, "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"avi", 0, " -c:v mpeg4 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"wmv", 2, "-c:a wmav2 -b:a 128k -ar 44100 -c:v wmv2 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"wmv", -1, " -c:v wmv2 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
    };
    pub::Quality = TQuality::High;
    for (const auto &c : cases) {
        pub::Container = *choice::ContainerFromIni(c.ext);
        pub::AudioDeviceIndex = c.audio;
        TRecordingJob job = ComposeRecordingJob(1, true, 0, 0, 1920, 1080);
        EXPECT_EQ(job.OutputOptions, c.expected) << c.ext << " " << c.audio;
    }
}

TEST_F(Builder, ScreenInputByAreaCursorAndSound)
{
    const struct {
        int audio;
        bool cursor;
        int left, top, width, height;
        const char *name;
        const char *options;
    } cases[] = {
        {1, true, 0, 0, 1920, 1080, "video=0:audio=0",
         "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags +showframe+client+cursor "
         "-s 1920x1080 -r 15 -ar 44100 -ac 2 -sample_fmt s16"},
        {0, true, 0, 0, 1366, 768, "video=0",
         "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags +showframe+client+cursor "
         "-s 1366x768 -r 15"},
        // A region of odd size: the size rounds down to even, the offset not.
        {-1, false, 13, 7, 1025, 601, "video=0",
         "-f gdicapture -pause_pointer 4321000 -capture_offset 13,7 -capture_flags +showframe+client-cursor "
         "-s 1024x600 -r 15"},
        {3, false, 5, 5, 1, 9, "video=0:audio=2",
         "-f gdicapture -pause_pointer 4321000 -capture_offset 5,5 -capture_flags +showframe+client-cursor "
         "-s 0x8 -r 15 -ar 44100 -ac 2 -sample_fmt s16"},
    };
    for (TCaptureMode mode : {TCaptureMode::FullScreen, TCaptureMode::Region}) {
        pub::CaptureMode = mode;
        for (const auto &c : cases) {
            pub::AudioDeviceIndex = c.audio;
            for (TContainer container : {TContainer::Mp4, TContainer::Wmv}) {
                pub::Container = container;  // the input side does not depend on it
                TRecordingJob job = ComposeRecordingJob(4321000, c.cursor, c.left, c.top, c.width, c.height);
                ASSERT_EQ(job.Inputs.size(), 1u);
                EXPECT_EQ(job.Inputs[0].Name, c.name);
                EXPECT_EQ(job.Inputs[0].Options, c.options);
            }
        }
    }
}

TEST_F(Builder, CompleteExampleFullScreenWithSound)
{
    pub::AudioDeviceIndex = 1;
    pub::Container = TContainer::Mp4;
    pub::Quality = TQuality::Original;
    TRecordingJob job = ComposeRecordingJob(4321000, true, 0, 0, 1920, 1080);
    ASSERT_EQ(job.Inputs.size(), 1u);
    EXPECT_EQ(job.Inputs[0].Name, "video=0:audio=0");
    EXPECT_EQ(job.Inputs[0].Options, "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags "
                                     "+showframe+client+cursor -s 1920x1080 -r 15 -ar 44100 -ac 2 -sample_fmt s16");
    EXPECT_EQ(job.OutputOptions, "-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p "
                                 "-g 15 -preset ultrafast -b:v 2000k");
}

// A device list of our own: two cameras, two sound inputs.
class FakeDevices : public pub::CaptureDeviceEnumerator {
public:
    bool Devices(int category, std::vector<pub::CaptureDevice> &out) override
    {
        if (category == pub::kVideoInputCategory)
            out = {{"Cam A", "/dev/video0"}, {"Cam B", "/dev/video2"}};
        else
            out = {{"Mic", "alsa_input.mic"}, {"Monitor", "alsa_output.monitor"}};
        return true;
    }
};

TEST_F(Builder, CameraInputsUseTheListedDevices)
{
    FakeDevices devices;
    pub::SetCaptureDeviceEnumerator(&devices);
    pub::BuildDeviceLists();
    pub::CaptureMode = TCaptureMode::Camera;
    pub::VideoDeviceIndex = 1;
    pub::AudioDeviceIndex = 0;
    TRecordingJob job = ComposeRecordingJob(1, true, 0, 0, 0, 0);
    ASSERT_EQ(job.Inputs.size(), 1u);
    EXPECT_EQ(job.Inputs[0].Name, "/dev/video2");
    EXPECT_EQ(job.Inputs[0].Options, "-f v4l2 -fpsprobesize 0 -probesize 32");

    pub::AudioDeviceIndex = 2;
    job = ComposeRecordingJob(1, true, 0, 0, 0, 0);
    ASSERT_EQ(job.Inputs.size(), 2u);
    EXPECT_EQ(job.Inputs[0].Name, "/dev/video2");
    // The sound through the capture device, stamped as the camera stamps,
    // its pauses left out.
    EXPECT_EQ(job.Inputs[1].Name, "audio=alsa_output.monitor");
    EXPECT_EQ(job.Inputs[1].Options,
              "-f gdicapture -timestamps wall_clock -pause_pointer 1 -ar 44100 -ac 2 -sample_fmt s16");
    pub::SetCaptureDeviceEnumerator(nullptr);
}

TEST_F(Builder, ScreenSoundIsTheListedSource)
{
    FakeDevices devices;
    pub::SetCaptureDeviceEnumerator(&devices);
    pub::BuildDeviceLists();
    pub::CaptureMode = TCaptureMode::FullScreen;
    const std::pair<int, const char *> cases[] = {{1, "video=0:audio=alsa_input.mic"},
                                                  {2, "video=0:audio=alsa_output.monitor"}};
    for (const auto &[index, name] : cases) {
        pub::AudioDeviceIndex = index;
        TRecordingJob job = ComposeRecordingJob(1, true, 0, 0, 640, 480);
        ASSERT_EQ(job.Inputs.size(), 1u);
        EXPECT_EQ(job.Inputs[0].Name, name);
    }
    pub::SetCaptureDeviceEnumerator(nullptr);
}

TEST_F(Builder, WatermarkChoiceAndSizeTest)
{
    const std::string big = MakePng("big.png", 200, 60);
    const std::string small = MakePng("small.png", 40, 20);
    const std::string percent = MakePng("100%d.png", 40, 20);
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "Libs");
    std::filesystem::copy_file(small, std::filesystem::path(dir.path()) / "Libs" / "SoundTrack.dll");
    std::ofstream((dir / "notpng.png")) << "not a picture";
    const std::string filterOf = " -vf \"movie=%s [watermark]; [in] [watermark] overlay=main_w-overlay_w-10:10 [out]\"";
    auto expect = [&](const std::string &path) {
        std::string f = filterOf;
        const size_t tail = path.find(":f=");
        const std::string source = tail == std::string::npos
                                       ? EscapeFilterPath("file:" + path)
                                       : EscapeFilterPath("file:" + path.substr(0, tail)) + path.substr(tail);
        return f.replace(f.find("%s"), 2, source);
    };
    const struct {
        int mode;
        int watermarkMode;
        std::string file;
        int width, height;
        std::string expected;
    } cases[] = {
        {0, 0, "", 400, 300, expect(dir.path() + "/Libs/SoundTrack.dll")},
        {0, 1, small, 400, 300, ""},
        {0, 2, small, 400, 300, expect(small)},
        {1, 2, (dir / "gone.png"), 400, 300, ""},
        {1, 2, (dir / "notpng.png"), 400, 300, ""},
        // A value no mode has: the built-in picture, as the settings are read.
        {1, 7, small, 400, 300, expect(dir.path() + "/Libs/SoundTrack.dll")},
        // 200 + 8 is not less than 400 / 2: too large for the region.
        {1, 2, big, 400, 300, ""},
        {1, 2, big, 416, 300, ""},
        {1, 2, big, 417, 300, ""},
        {1, 2, big, 418, 300, expect(big)},
        {1, 2, big, 500, 136, ""},
        {1, 2, big, 500, 137, ""},
        {1, 2, big, 500, 138, expect(big)},
        // A name the image source would take for a numbered sequence.
        {0, 2, percent, 400, 300, expect(percent + ":f=png_pipe")},
        // The camera has no size test.
        {2, 2, big, 0, 0, expect(big)},
    };
    for (const auto &c : cases) {
        // The modes as the settings file numbers them.
        pub::CaptureMode = *choice::CaptureModeFromIni(c.mode);
        pub::WatermarkMode = choice::WatermarkModeFromIni(c.watermarkMode).value_or(TWatermarkMode::BuiltIn);
        pub::WatermarkFile = c.file;
        TRecordingJob job = ComposeRecordingJob(1, true, 0, 0, c.width, c.height);
        const std::string base = " -c:v libx264 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 2000k";
        EXPECT_EQ(job.OutputOptions, base + c.expected)
            << "mode " << c.mode << " watermark " << c.watermarkMode << " " << c.file << " " << c.width << "x"
            << c.height;
    }
}

TEST_F(Builder, PlainPathsStayReadable)
{
    EXPECT_EQ(EscapeFilterPath("/opt/kestrova//Libs/SoundTrack.dll"), "/opt/kestrova//Libs/SoundTrack.dll");
    // The colon in the form the filter graph expects: two backslashes.
    EXPECT_EQ(EscapeFilterPath("/m/a:b.png"), "/m/a\\\\:b.png");
    EXPECT_EQ(JobSizeText(1025, 601), "1024x600");
    EXPECT_EQ(JobSizeText(1366, 768), "1366x768");
    EXPECT_EQ(JobSizeText(1, 1), "0x0");
}

}  // namespace
