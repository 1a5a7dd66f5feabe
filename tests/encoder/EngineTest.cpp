#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestUtil.h"
#include "encoder/FFEncoder.h"

using namespace ktest;

namespace {

// A lavfi source of a moving test picture in BGRA and, optionally, a tone.
std::string LavfiSource(double seconds, bool sound, int w = 320, int h = 240)
{
    std::string v = "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                    ":rate=15:duration=" + std::to_string(seconds) + ",format=bgra[out0]";
    if (sound)
        v += ";sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
             ",aformat=channel_layouts=stereo[out1]";
    return v;
}

class Engine : public ::testing::Test {
protected:
    std::shared_ptr<TQueueInvoker> inv = std::make_shared<TQueueInvoker>();
    TFFEncoder enc{inv};
    TTempDir dir;
    std::vector<TTerminateInfo> terminates;

    void SetUp() override
    {
        ASSERT_TRUE(enc.LoadAVLib("")) << enc.LastErrMsg();
        enc.OnTerminate = [this](const TTerminateInfo &i) { terminates.push_back(i); };
    }
};

TEST_F(Engine, LavfiToMp4EndToEnd)
{
    int t = enc.AddTask(LavfiSource(1, true), {"-f lavfi"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    std::string out = dir.File("a.mp4");
    ASSERT_GE(enc.SetOutput(t, out, {"-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p "
                                     "-g 15 -preset ultrafast -b:v 500k"}),
              0)
        << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(PumpUntilIdle(enc, *inv, 20000));
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(terminates[0].Finished) << terminates[0].ExceptionMsg;
    TProbe p = Probe(out);
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.Find("video"));
    EXPECT_EQ(p.Find("video")->at("codec_name"), "h264");
    EXPECT_EQ(p.Find("audio")->at("codec_name"), "aac");
    EXPECT_NEAR(p.duration, 1.0, 0.15);
}

}  // namespace
