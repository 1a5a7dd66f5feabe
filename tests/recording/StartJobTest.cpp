// StartRecordingJob with the screen capture device on the test X server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/SharedState.h"
#include "support/EngineTestSupport.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "support/TestSoundServer.h"
#include "state/SharedState.h"
#include "capture/CaptureDevice.h"
#include "encoder/FFEncoder.h"
#include "recording/EncoderEngine.h"
#include "recording/JobBuilder.h"

namespace {

// Records short clips from the X display through StartRecordingJob and reads the files back with
// Probe, checking size, frame rate, length and streams. The fixture prepares the encoder, the
// capture device and the pub settings, then points a job target at its own encoder, pause flag and
// message list. A successful test starts a job, pumps the queue for a while, stops, clears the
// tasks and only then probes the file. Tests that need other settings change pub after SetUp and
// before the start.
class StartJob : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the encoder is gone before the folder that holds
    // its recordings.
    TempDir dir;
    std::shared_ptr<TQueueInvoker> inv = std::make_shared<TQueueInvoker>();
    TFFEncoder enc{inv};
    // Begins at 1, so reading 0 after a start proves that the start cleared it.
    std::atomic<int32_t> pauseFlag{1};
    std::vector<std::string> messages;
    TJobTarget target;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (scripts/with-test-env.sh)";
        ASSERT_TRUE(enc.LoadAVLib("")) << enc.LastErrMsg();
        register_gdi_capture();
        ResetSharedState();
        pub::CaptureMode = TCaptureMode::Region;
        pub::AudioDeviceIndex = 0;
        pub::Quality = TQuality::Standard;
        pub::WatermarkMode = TWatermarkMode::Off;
        pub::AppDir = dir.path() + "/";
        target.Encoder = &enc;
        target.PauseFlag = &pauseFlag;
        target.RecordCursor = false;
        target.ShowMessage = [this](const std::string &m) { messages.push_back(m); };
    }
};

TEST_F(StartJob, RecordsTheRegion)
{
    const std::string out = dir / "job.mp4";
    // The odd sides are rounded down to even ones: 321 x 241 comes out as 320 x 240, as the probe
    // below confirms.
    ASSERT_TRUE(StartRecordingJob(target, out, 10, 20, 321, 241)) << (messages.empty() ? "" : messages[0]);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(pauseFlag.load(), 0);
    EXPECT_TRUE(enc.Working());
    EXPECT_TRUE(enc.PreviewBitmap());
    PumpFor(*inv, 1200);
    enc.Stop(true);
    EXPECT_TRUE(enc.ClearTasks());
    TProbe p = Probe(out);
    ASSERT_TRUE(p.ok);
    const TProbeStream *v = p.Find("video");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->at("width"), "320");
    EXPECT_EQ(v->at("height"), "240");
    EXPECT_EQ(v->at("r_frame_rate"), "15/1");
}

// A refused start says, in the windows' language, which part failed and why;
// the engine's own sentence goes to the log. No task remains.
TEST_F(StartJob, RefusalsNameThePartAndTheReason)
{
    const struct {
        const char *what;
        std::string out;
        int width;  // one pixel wide rounds to 0, which the device refuses
        std::string shown;
    } cases[] = {
        {"input", dir / "a.mp4", 1, "无法读取屏幕（参数无效）。"},
        {"output", dir / "missing/b.mp4", 320, "无法创建录像文件 " + dir / "missing/b.mp4" + "（文件或文件夹不存在）。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        EXPECT_FALSE(StartRecordingJob(target, c.out, 0, 0, c.width, 240));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.shown);
        // A refused job must leave nothing behind that a direct Start could still run.
        EXPECT_FALSE(enc.Start(1));
        EXPECT_FALSE(enc.Working());
        EXPECT_FALSE(std::filesystem::exists(c.out));
    }
}

}  // namespace

namespace {

TEST_F(StartJob, PausedTimeIsLeftOut)
{
    const std::string out = dir / "paused.mp4";
    ASSERT_TRUE(StartRecordingJob(target, out, 0, 0, 320, 240));
    PumpFor(*inv, 800);
    // The recording engine pauses the task and the capture device together.
    TEncoderEngine engine(target);
    engine.Pause();
    EXPECT_TRUE(enc.Paused());
    EXPECT_EQ(pauseFlag.load(), 1);
    PumpFor(*inv, 1500);
    engine.Resume();
    EXPECT_FALSE(enc.Paused());
    EXPECT_EQ(pauseFlag.load(), 0);
    PumpFor(*inv, 800);
    enc.Stop(true);
    EXPECT_TRUE(enc.ClearTasks());
    TProbe p = Probe(out);
    ASSERT_TRUE(p.ok);
    // 800 ms before and 800 ms after the pause make 1.6 s. Had the 1.5 s pause been recorded, the
    // length would be about 3.1 s, well outside the 0.5 s tolerance.
    EXPECT_NEAR(p.duration, 1.6, 0.5);
}

}  // namespace

namespace {

TEST_F(StartJob, RecordsTheRegionWithSound)
{
    if (!HaveTestSoundServer())
        GTEST_SKIP() << "needs the test sound server (scripts/with-test-env.sh)";
    pub::AudioDeviceIndex = 1;  // the first sound input
    pub::Container = TContainer::Avi;
    const std::string out = dir / "sound.avi";
    ASSERT_TRUE(StartRecordingJob(target, out, 0, 0, 320, 240)) << (messages.empty() ? "" : messages[0]);
    PumpFor(*inv, 1500);
    enc.Stop(true);
    EXPECT_TRUE(enc.ClearTasks());
    TProbe p = Probe(out);
    ASSERT_TRUE(p.Find("video"));
    // Asserted first because the lines below dereference what Find returns for the sound stream.
    ASSERT_TRUE(p.Find("audio"));
    EXPECT_EQ(p.Find("audio")->at("codec_name"), "mp3");
    EXPECT_EQ(p.Find("audio")->at("sample_rate"), "44100");
    EXPECT_GT(p.duration, 0.8);
}

}  // namespace
