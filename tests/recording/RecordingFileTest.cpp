// Files written by the engine with the builder's output options, read back
// with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include "support/SharedState.h"
#include "support/EngineTestSupport.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "state/SharedState.h"
#include "encoder/FFEncoder.h"
#include "recording/JobBuilder.h"
#include "recording/RecordingController.h"

namespace {

// Large enough for both watermarks to pass the region's size test, where picture plus 8 must be
// less than half the region. The 160x40 built-in one gives 168 < 200 and 48 < 120.
constexpr int kW = 400, kH = 240;
constexpr double kSeconds = 1.0;

// Builds one lavfi graph whose labels out0 and out1 become the input's picture and sound streams.
// Without sound there is no out1, so the recorded file should have no audio stream either.
std::string LavfiInput(bool sound)
{
    std::string v = "testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                    ":rate=15:duration=" + std::to_string(kSeconds) + ",format=bgra[out0]";
    // The sine source is mono and the builder's output options set no channel count, so the two
    // channels expected in the file come from the stereo layout given here.
    if (sound)
        v += ";sine=frequency=440:sample_rate=44100:duration=" + std::to_string(kSeconds) +
             ",aformat=sample_fmts=s16:channel_layouts=stereo[out1]";
    return v;
}

// Sets up a region recording whose built-in watermark is on disk, and runs the engine on a
// generated source in place of a screen.
class Recording : public ::testing::Test {
protected:
    TempDir dir;
    // Handed both to the encoder and to PumpUntilIdle, so the events the encoder queues are the
    // ones the test runs.
    std::shared_ptr<TQueueInvoker> inv = std::make_shared<TQueueInvoker>();

    void SetUp() override
    {
        ResetSharedState();
        pub::CaptureMode = TCaptureMode::Region;
        pub::Quality = TQuality::High;
        pub::AppDir = dir.path() + "/";
        std::filesystem::create_directories(std::filesystem::path(dir.path()) / "Libs");
        // The builder looks for the built-in watermark at this path under AppDir. The copied file
        // is a PNG in spite of the .dll ending.
        std::filesystem::copy_file(std::string(KESTROVA_SOURCE_DIR) + "/resources/SoundTrack.png",
                                   std::filesystem::path(dir.path()) / "Libs" / "SoundTrack.dll");
    }

    // Records the lavfi source with the builder's output options; returns
    // the terminate notices.
    std::vector<TTerminateInfo> Record(const std::string &out, bool sound)
    {
        // Index 0 means no sound and 1 is the first sound input. The job's audio options must
        // agree with whether the lavfi source has an audio stream.
        pub::AudioDeviceIndex = sound ? 1 : 0;
        // Only the job's output options are used. Its capture inputs are dropped in favour of the
        // lavfi source.
        TRecordingJob job = ComposeRecordingJob(1, true, 0, 0, kW, kH);
        TFFEncoder enc(inv);
        std::vector<TTerminateInfo> ends;
        enc.OnTerminate = [&](const TTerminateInfo &i) { ends.push_back(i); };
        int t = enc.AddTask(LavfiInput(sound), {"-f lavfi"});
        // The checks here are EXPECT because ASSERT cannot return from a function with a result.
        // Callers therefore check the number of notices before they read any of them.
        EXPECT_GE(t, 0) << enc.LastErrMsg();
        EXPECT_GE(enc.SetOutput(t, out, {job.OutputOptions}), 0) << enc.LastErrMsg() << "\n" << job.OutputOptions;
        EXPECT_TRUE(enc.Start(1));
        EXPECT_TRUE(PumpUntilIdle(enc, *inv, 30000));
        return ends;
    }
};

// Mean colour of a box of an RGB24 picture.
void BoxMean(const std::vector<uint8_t> &rgb, int w, int x0, int y0, int bw, int bh, double m[3])
{
    // Sums each channel over the box, then divides by the pixel count, leaving red, green and blue
    // from 0 to 255. The box must lie inside the picture, as nothing here checks it.
    m[0] = m[1] = m[2] = 0;
    for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x)
            for (int c = 0; c < 3; ++c)
                m[c] += rgb[(static_cast<size_t>(y) * w + x) * 3 + c];
    for (int c = 0; c < 3; ++c)
        m[c] /= bw * bh;
}

// Mean absolute difference per channel value between the same box of two pictures of equal width.
// Pixels that differ by 30 in red alone give 30 / 3 = 10.
double BoxDiff(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int w, int x0, int y0, int bw, int bh)
{
    double d = 0;
    for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x)
            for (int c = 0; c < 3; ++c) {
                size_t i = (static_cast<size_t>(y) * w + x) * 3 + c;
                d += std::abs(int(a[i]) - int(b[i]));
            }
    return d / (bw * bh * 3);
}

// The extension picks the container and names the file. The codecs are the names ffprobe reports,
// not those of the encoders: libmp3lame shows up as mp3.
struct TContainerCase {
    const char *ext, *vcodec, *acodec;
};

class RecordingIn : public Recording, public ::testing::WithParamInterface<TContainerCase> {};

// For each container: with and without sound, with no, the built-in and a
// custom watermark whose name holds the filter graph's special characters.
TEST_P(RecordingIn, SoundAndWatermarkChoices)
{
    const std::string custom = (dir / "mark, [1]; it's: a \"test\" 100%d.png");
    // At 48x24 the picture passes the size test, and its plain green gives a colour that can be
    // checked after encoding.
    MakeColorPng(custom, 48, 24, "0x00ff00");
    ASSERT_TRUE(std::filesystem::exists(custom));
    {
        const TContainerCase &c = GetParam();
        pub::Container = *choice::ContainerFromIni(c.ext);
        for (bool sound : {false, true}) {
            // The unmarked frame of this sound setting. It is filled by the first pass of the
            // inner loop, and the other two are compared with it.
            std::vector<uint8_t> plain;
            // 1: none first, as the reference picture; 0: built-in; 2: custom.
            for (int mark : {1, 0, 2}) {
                pub::WatermarkMode = *choice::WatermarkModeFromIni(mark);
                pub::WatermarkFile = custom;
                const std::string name = std::string(c.ext) + (sound ? "-s" : "-n") + std::to_string(mark);
                SCOPED_TRACE(name);
                const std::string out = (dir / name + "." + c.ext);
                auto ends = Record(out, sound);
                // A run of one task gives two notices, and the first tells whether the recording
                // finished.
                ASSERT_EQ(ends.size(), 2u);
                EXPECT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
                TProbe p = Probe(out);
                ASSERT_TRUE(p.ok);
                const TProbeStream *v = p.Find("video");
                ASSERT_TRUE(v);
                EXPECT_EQ(v->at("codec_name"), c.vcodec);
                EXPECT_EQ(v->at("width"), std::to_string(kW));
                EXPECT_EQ(v->at("height"), std::to_string(kH));
                EXPECT_EQ(v->at("r_frame_rate"), "15/1");
                const TProbeStream *a = p.Find("audio");
                if (sound) {
                    ASSERT_TRUE(a);
                    EXPECT_EQ(a->at("codec_name"), c.acodec);
                    EXPECT_EQ(a->at("sample_rate"), "44100");
                    EXPECT_EQ(a->at("channels"), "2");
                } else {
                    EXPECT_FALSE(a);
                }
                // The allowance of 0.15 s is a little over two frames at 15 a second.
                EXPECT_NEAR(p.duration, kSeconds, 0.15);
                // The number of frames at 15 a second.
                int w = 0, h = 0;
                // ffprobe fills in nb_read_frames only when told to count frames, hence the second
                // probe with the extra argument.
                EXPECT_NEAR(Probe(out, true).Int("video", "nb_read_frames"), 15, 1);

                // The test picture moves, so the same frame number is taken from each file;
                // otherwise the motion alone would count as a difference.
                std::vector<uint8_t> rgb = DecodeFrameRgb(out, 3, w, h);
                // The box functions index without bounds checks, so a short picture has to stop
                // the test here.
                ASSERT_EQ(rgb.size(), static_cast<size_t>(kW) * kH * 3);
                if (mark == 1) {
                    plain = rgb;
                    continue;
                }
                ASSERT_FALSE(plain.empty());
                // Sizes of the built-in and the custom picture. The overlay sits 10 pixels from
                // the top and right edges, so the boxes start at x = 400 - 10 - 160 = 230 and 400
                // - 10 - 48 = 342.
                const int mw = mark == 0 ? 160 : 48, mh = mark == 0 ? 40 : 24;
                // Inside the top-right box the picture changed, the bottom-left
                // corner did not.
                EXPECT_GT(BoxDiff(rgb, plain, kW, kW - 10 - mw, 10, mw, mh), 8.0);
                // Not zero, because each file is encoded lossily on its own and the overlay can
                // shift the encoder's choices elsewhere in the frame.
                EXPECT_LT(BoxDiff(rgb, plain, kW, 0, kH - 60, 60, 60), 6.0);
                if (mark == 2) {
                    double m[3];
                    // Four pixels are left out on each side, as lossy coding and halved colour
                    // resolution blend the edges with the test picture. That leaves 40x16 pixels
                    // from (346, 14).
                    BoxMean(rgb, kW, kW - 10 - mw + 4, 14, mw - 8, mh - 8, m);
                    EXPECT_LT(m[0], 40);
                    EXPECT_GT(m[1], 200);
                    EXPECT_LT(m[2], 40);
                    // One pixel left of the box is the test picture again.
                    EXPECT_LT(BoxDiff(rgb, plain, kW, kW - 10 - mw - 8, 14, 4, mh - 8), 10.0);
                }
            }
        }
    }
}

// Save folders and watermark files whose names read as URLs ("pipe:" is
// standard output, "file:" the root) are names of local files: relative ones
// under the working folder.
TEST_F(Recording, NamesThatLookLikeUrlsAreLocalFiles)
{
    namespace fs = std::filesystem;
    // The working folder belongs to the whole process, so it is remembered here and put back after
    // the loop.
    const fs::path home = fs::current_path();
    pub::Container = TContainer::Avi;
    const std::string digits = "20261215093000";
    int n = 0;
    for (const std::string name : {"pipe:", "pipe:0", "file:", "http://x"}) {
        SCOPED_TRACE(name);
        const fs::path work = std::filesystem::path(dir.path()) / std::to_string(n++);
        fs::create_directories(work / "mark");
        fs::current_path(work);
        // The name as the save folder.
        pub::WatermarkMode = TWatermarkMode::Off;
        fs::create_directories(name);
        const std::string out = TRecordingController::OutputPath(name, digits, "avi");
        auto ends = Record(out, true);
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
        // Probing by absolute path shows that the file landed in the folder of that name under the
        // working folder.
        EXPECT_TRUE(Probe((work / name / (digits + ".avi")).string()).ok);
        // "file:" read as a URL would have put the recording in the root folder.
        EXPECT_FALSE(fs::exists("/" + digits + ".avi"));

        // The name as the watermark picture.
        fs::current_path(work / "mark");
        fs::create_directories(fs::path(name).parent_path().empty() ? fs::path(".") : fs::path(name).parent_path());
        MakeColorPng((work / "mark" / name).string(), 48, 24, "0x00ff00");
        pub::WatermarkMode = TWatermarkMode::UserFile;
        // Left relative on purpose: it must be found under the working folder set above.
        pub::WatermarkFile = name;
        const std::string marked = (work / "marked.avi").string();
        ends = Record(marked, false);
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
        int w = 0, h = 0;
        std::vector<uint8_t> rgb = DecodeFrameRgb(marked, 3, w, h);
        ASSERT_EQ(rgb.size(), static_cast<size_t>(kW) * kH * 3);
        double m[3];
        // The same inset green box as for the custom watermark: 48 - 8 by 24 - 8 pixels.
        BoxMean(rgb, kW, kW - 10 - 48 + 4, 14, 40, 16, m);
        EXPECT_LT(m[0], 40);
        EXPECT_GT(m[1], 200);
        EXPECT_LT(m[2], 40);
    }
    fs::current_path(home);
}

// The extension serves as the test's name suffix, where only letters, digits and underscores are
// allowed.
INSTANTIATE_TEST_SUITE_P(Containers, RecordingIn,
                         ::testing::Values(TContainerCase{"mp4", "h264", "aac"}, TContainerCase{"avi", "mpeg4", "mp3"},
                                           TContainerCase{"wmv", "wmv2", "wmav2"}),
                         [](const auto &info) { return std::string(info.param.ext); });

}  // namespace
