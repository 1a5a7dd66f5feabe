#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "support/SharedState.h"
#include "support/EngineTestSupport.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "state/DeviceLists.h"
#include "state/SharedState.h"
#include "recording/JobBuilder.h"

// The records of the tables name only the fields a case is about; the rest
// keep their defaults (GCC 12 warns even so).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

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
    // Puts a copy of the picture where the program looks for its built-in
    // watermark (under the name older copies have it); returns that path.
    std::string BuiltInPicture(const std::string &picture)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.path()) / "Libs");
        const std::string path = dir.path() + "/Libs/SoundTrack.dll";
        std::filesystem::copy_file(picture, path);
        return path;
    }
    // The watermark filter of the picture; ":f=..." after the name stays
    // outside the escaping.
    static std::string Filter(const std::string &path)
    {
        std::string f = " -vf \"movie=%s [watermark]; [in] [watermark] overlay=main_w-overlay_w-10:10 [out]\"";
        const size_t tail = path.find(":f=");
        const std::string source = tail == std::string::npos
                                       ? EscapeFilterPath("file:" + path)
                                       : EscapeFilterPath("file:" + path.substr(0, tail)) + path.substr(tail);
        return f.replace(f.find("%s"), 2, source);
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

// A sound input known by what the engine opens it by.
std::optional<TJobDevice> SoundIn(const char *id)
{
    return TJobDevice{id, ""};
}

// The record turned into the engine's strings: the inputs and the output by
// mode, area, cursor, sound, container and quality.
TEST_F(Builder, JobsRenderedFromTheRecord)
{
    const std::string fullHd = "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags "
                               "+showframe+client+cursor -s 1920x1080 -r 15";
    const std::string sound = " -ar 44100 -ac 2 -sample_fmt s16";
    const std::string x264 = " -c:v libx264 -pix_fmt yuv420p -g 15 -preset ultrafast";
    const struct {
        const char *what;
        TJobSpec spec;
        std::vector<TJobInput> inputs;
        std::string output;
    } cases[] = {
        {"mp4 with sound",
         {.Width = 1920, .Height = 1080, .Quality = TQuality::High, .Sound = SoundIn("0")},
         {{"video=0:audio=0", fullHd + sound}},
         "-c:a " + Aac() + " -b:a 128k -ar 44100" + x264 + " -b:v 1000k"},
        {"mp4",
         {.Width = 1920, .Height = 1080, .Quality = TQuality::High},
         {{"video=0", fullHd}},
         x264 + " -b:v 1000k"},
        {"avi with sound",
         {.Width = 1920,
          .Height = 1080,
          .Container = TContainer::Avi,
          .Quality = TQuality::High,
          .Sound = SoundIn("0")},
         {{"video=0:audio=0", fullHd + sound}},
         "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"avi",
         {.Width = 1920, .Height = 1080, .Container = TContainer::Avi, .Quality = TQuality::High},
         {{"video=0", fullHd}},
         " -c:v mpeg4 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"wmv with the second sound input",
         {.Width = 1920,
          .Height = 1080,
          .Container = TContainer::Wmv,
          .Quality = TQuality::High,
          .Sound = SoundIn("1")},
         {{"video=0:audio=1", fullHd + sound}},
         "-c:a wmav2 -b:a 128k -ar 44100 -c:v wmv2 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"wmv",
         {.Width = 1920, .Height = 1080, .Container = TContainer::Wmv, .Quality = TQuality::High},
         {{"video=0", fullHd}},
         " -c:v wmv2 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 1000k"},
        {"a complete example: full screen with sound",
         {.Width = 1920, .Height = 1080, .Quality = TQuality::Original, .Sound = SoundIn("0")},
         {{"video=0:audio=0", "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags "
                              "+showframe+client+cursor -s 1920x1080 -r 15 -ar 44100 -ac 2 -sample_fmt s16"}},
         "-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p -g 15 -preset ultrafast "
         "-b:v 2000k"},
        // The chosen frame rate sets the picture rate and one key picture a
        // second.
        {"30 pictures a second",
         {.Width = 1920, .Height = 1080, .Quality = TQuality::High, .FrameRate = TFrameRate::Fps30},
         {{"video=0", "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags "
                      "+showframe+client+cursor -s 1920x1080 -r 30"}},
         " -c:v libx264 -pix_fmt yuv420p -g 30 -preset ultrafast -b:v 1000k"},
        {"60 pictures a second, avi with sound",
         {.Width = 1920,
          .Height = 1080,
          .Container = TContainer::Avi,
          .Quality = TQuality::High,
          .FrameRate = TFrameRate::Fps60,
          .Sound = SoundIn("0")},
         {{"video=0:audio=0", "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags "
                              "+showframe+client+cursor -s 1920x1080 -r 60" +
                                  sound}},
         "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p -g 60 -preset ultrafast -b:v 1000k"},
        {"another size",
         {.Width = 1366, .Height = 768, .Quality = TQuality::Standard},
         {{"video=0", "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags "
                      "+showframe+client+cursor -s 1366x768 -r 15"}},
         x264 + " -b:v 500k"},
        // A region of odd size: the size rounds down to even, the offset not.
        {"odd region without the cursor",
         {.Mode = TCaptureMode::Region, .Left = 13, .Top = 7, .Width = 1025, .Height = 601, .RecordCursor = false},
         {{"video=0", "-f gdicapture -pause_pointer 4321000 -capture_offset 13,7 -capture_flags "
                      "+showframe+client-cursor -s 1024x600 -r 15"}},
         x264 + " -b:v 2000k"},
        {"tiny region with the third sound input",
         {.Mode = TCaptureMode::Region,
          .Left = 5,
          .Top = 5,
          .Width = 1,
          .Height = 9,
          .Sound = SoundIn("2"),
          .RecordCursor = false},
         {{"video=0:audio=2", "-f gdicapture -pause_pointer 4321000 -capture_offset 5,5 -capture_flags "
                              "+showframe+client-cursor -s 0x8 -r 15 -ar 44100 -ac 2 -sample_fmt s16"}},
         "-c:a " + Aac() + " -b:a 128k -ar 44100" + x264 + " -b:v 2000k"},
        // A screen cast's stream (Wayland) goes before the sound's format.
        {"screen cast with sound",
         {.Width = 640,
          .Height = 480,
          .Sound = SoundIn("alsa_input.mic"),
          .ScreenOptions = " -pipewire_fd 7 -pipewire_node 42"},
         {{"video=0:audio=alsa_input.mic", "-f gdicapture -pause_pointer 4321000 -capture_offset 0,0 -capture_flags "
                                           "+showframe+client+cursor -s 640x480 -r 15 -pipewire_fd 7 "
                                           "-pipewire_node 42 -ar 44100 -ac 2 -sample_fmt s16"}},
         "-c:a " + Aac() + " -b:a 128k -ar 44100" + x264 + " -b:v 2000k"},
        {"camera",
         {.Mode = TCaptureMode::Camera, .Camera = {"/dev/video2", "Cam B"}},
         {{"/dev/video2", "-f v4l2 -fpsprobesize 0 -probesize 32"}},
         x264 + " -b:v 2000k"},
        // The sound through the capture device, stamped as the camera
        // stamps, its pauses left out.
        {"camera with sound",
         {.Mode = TCaptureMode::Camera, .Sound = SoundIn("alsa_output.monitor"), .Camera = {"/dev/video2", "Cam B"}},
         {{"/dev/video2", "-f v4l2 -fpsprobesize 0 -probesize 32"},
          {"audio=alsa_output.monitor",
           "-f gdicapture -timestamps wall_clock -pause_pointer 4321000 -ar 44100 -ac 2 -sample_fmt s16"}},
         "-c:a " + Aac() + " -b:a 128k -ar 44100" + x264 + " -b:v 2000k"},
    };
    auto expectInputs = [](const TRecordingJob &job, const std::vector<TJobInput> &inputs, const std::string &what) {
        ASSERT_EQ(job.Inputs.size(), inputs.size()) << what;
        for (size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(job.Inputs[i].Name, inputs[i].Name) << what << ", input " << i;
            EXPECT_EQ(job.Inputs[i].Options, inputs[i].Options) << what << ", input " << i;
        }
    };
    for (const auto &c : cases) {
        TJobSpec spec = c.spec;
        spec.PauseFlagAddress = 4321000;
        const TRecordingJob job = RenderRecordingJob(spec);
        expectInputs(job, c.inputs, c.what);
        EXPECT_EQ(job.OutputOptions, c.output) << c.what;
        // The inputs do not depend on the container, and the screen and a
        // region of it are the same job.
        for (TContainer container : {TContainer::Mp4, TContainer::Avi, TContainer::Wmv}) {
            TJobSpec other = spec;
            other.Container = container;
            expectInputs(RenderRecordingJob(other), c.inputs, std::string(c.what) + " in another container");
        }
        if (spec.Mode != TCaptureMode::Camera) {
            TJobSpec other = spec;
            other.Mode = spec.Mode == TCaptureMode::Region ? TCaptureMode::FullScreen : TCaptureMode::Region;
            const TRecordingJob same = RenderRecordingJob(other);
            expectInputs(same, c.inputs, std::string(c.what) + " in the other screen mode");
            EXPECT_EQ(same.OutputOptions, c.output) << c.what << " in the other screen mode";
        }
    }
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

// The chosen entries of the device lists become the devices the job opens:
// by their system ids, or by position when there are no lists.
TEST_F(Builder, TheListedDevicesAreOpened)
{
    FakeDevices devices;
    const struct {
        bool listed;
        TCaptureMode mode;
        int video, audio;
        std::vector<std::string> names;
    } cases[] = {
        {false, TCaptureMode::FullScreen, -1, -1, {"video=0"}},
        {false, TCaptureMode::FullScreen, -1, 0, {"video=0"}},
        {false, TCaptureMode::FullScreen, -1, 1, {"video=0:audio=0"}},
        {false, TCaptureMode::Region, -1, 3, {"video=0:audio=2"}},
        {true, TCaptureMode::FullScreen, 0, 1, {"video=0:audio=alsa_input.mic"}},
        {true, TCaptureMode::Region, 0, 2, {"video=0:audio=alsa_output.monitor"}},
        {true, TCaptureMode::Camera, 1, 0, {"/dev/video2"}},
        {true, TCaptureMode::Camera, 1, 2, {"/dev/video2", "audio=alsa_output.monitor"}},
    };
    for (const auto &c : cases) {
        pub::SetCaptureDeviceEnumerator(c.listed ? static_cast<pub::CaptureDeviceEnumerator *>(&devices) : &none_);
        pub::BuildDeviceLists();
        pub::SetCaptureDeviceEnumerator(nullptr);
        pub::CaptureMode = c.mode;
        pub::VideoDeviceIndex = c.video;
        pub::AudioDeviceIndex = c.audio;
        const TRecordingJob job = ComposeRecordingJob(1, true, 0, 0, 640, 480);
        std::vector<std::string> names;
        for (const TJobInput &input : job.Inputs)
            names.push_back(input.Name);
        EXPECT_EQ(names, c.names) << "listed " << c.listed << " video " << c.video << " audio " << c.audio;
    }
}

TEST_F(Builder, WatermarkChoiceAndSizeTest)
{
    const std::string big = MakePng("big.png", 200, 60);
    const std::string small = MakePng("small.png", 40, 20);
    const std::string percent = MakePng("100%d.png", 40, 20);
    const std::string builtIn = BuiltInPicture(small);
    std::ofstream((dir / "notpng.png")) << "not a picture";
    const TCaptureMode screen = TCaptureMode::FullScreen, region = TCaptureMode::Region;
    const TWatermarkMode user = TWatermarkMode::UserFile;
    const struct {
        TCaptureMode mode;
        TWatermarkMode watermarkMode;
        std::string file;
        int width, height;
        std::string expected;
    } cases[] = {
        {screen, TWatermarkMode::BuiltIn, builtIn, 400, 300, Filter(builtIn)},
        {screen, TWatermarkMode::Off, small, 400, 300, ""},
        {screen, user, small, 400, 300, Filter(small)},
        {region, user, (dir / "gone.png"), 400, 300, ""},
        {region, user, (dir / "notpng.png"), 400, 300, ""},
        {region, TWatermarkMode::BuiltIn, builtIn, 400, 300, Filter(builtIn)},
        // 200 + 8 is not less than 400 / 2: too large for the region.
        {region, user, big, 400, 300, ""},
        {region, user, big, 416, 300, ""},
        {region, user, big, 417, 300, ""},
        {region, user, big, 418, 300, Filter(big)},
        {region, user, big, 500, 136, ""},
        {region, user, big, 500, 137, ""},
        {region, user, big, 500, 138, Filter(big)},
        // A name the image source would take for a numbered sequence.
        {screen, user, percent, 400, 300, Filter(percent + ":f=png_pipe")},
        // The camera has no size test.
        {TCaptureMode::Camera, user, big, 0, 0, Filter(big)},
    };
    for (const auto &c : cases) {
        const TJobSpec spec{.Mode = c.mode,
                            .Width = c.width,
                            .Height = c.height,
                            .WatermarkMode = c.watermarkMode,
                            .WatermarkFile = c.file,
                            .PauseFlagAddress = 1};
        const std::string base = " -c:v libx264 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 2000k";
        EXPECT_EQ(RenderRecordingJob(spec).OutputOptions, base + c.expected)
            << "mode " << choice::IniNumber(c.mode) << " watermark " << choice::IniNumber(c.watermarkMode) << " "
            << c.file << " " << c.width << "x" << c.height;
    }
}

// The container, quality and watermark of the shared state reach the job;
// the built-in watermark is the program's picture, whatever file the user
// chose before.
TEST_F(Builder, ChoicesComeFromTheSharedState)
{
    const std::string small = MakePng("small.png", 40, 20);
    const std::string builtIn = BuiltInPicture(small);
    const struct {
        TWatermarkMode watermarkMode;
        std::string expected;
    } cases[] = {
        {TWatermarkMode::BuiltIn, Filter(builtIn)},
        {TWatermarkMode::UserFile, Filter(small)},
        {TWatermarkMode::Off, ""},
    };
    pub::CaptureMode = TCaptureMode::Region;
    pub::Container = TContainer::Avi;
    pub::Quality = TQuality::Standard;
    pub::AudioDeviceIndex = 1;
    pub::WatermarkFile = small;
    for (const auto &c : cases) {
        pub::WatermarkMode = c.watermarkMode;
        EXPECT_EQ(ComposeRecordingJob(1, true, 0, 0, 400, 300).OutputOptions,
                  "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 500k" +
                      c.expected)
            << choice::IniNumber(c.watermarkMode);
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
