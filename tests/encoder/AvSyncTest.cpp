// Sound and picture stay together in every container, whatever start delay
// the sound encoder has.
#include <gtest/gtest.h>

#include <sstream>

#include "support/EngineTestSupport.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "encoder/FFEncoder.h"

namespace {

// Time of the first frame whose mean brightness passes the middle.
double PictureOnset(const std::string &file)
{
    for (const auto &[t, y] : FrameBrightness(file))
        if (y > 128)
            return t;
    return -1;
}

// Time of the first loud sample, on the timeline of the file's timestamps.
double SoundOnset(const std::string &file)
{
    const std::vector<int16_t> s = DecodeSoundMono(file, 44100, true);
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > 4000)
            return static_cast<double>(i) / 44100;
    return -1;
}

TEST(AvSync, SoundOnsetMeetsPictureOnset)
{
    TempDir dir;
    const std::string src =
        "color=c=black:s=160x120:r=15:d=2,drawbox=c=white:t=fill:enable='gte(t,1)',format=bgra[out0];"
        "aevalsrc='if(gte(t,1),0.6*sin(2*PI*1000*t),0)|if(gte(t,1),0.6*sin(2*PI*1000*t),0)':s=44100:d=2[out1]";
    const struct {
        const char *ext, *options;
    } cases[] = {
        {"mp4", "-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -preset ultrafast -b:v 500k"},
        {"avi", "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -b:v 500k"},
        {"wmv", "-c:a wmav2 -b:a 128k -ar 44100 -c:v wmv2 -b:v 500k"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ext);
        auto inv = std::make_shared<TQueueInvoker>();
        TFFEncoder enc(inv);
        int t = enc.AddTask(src, {"-f lavfi"});
        ASSERT_GE(t, 0) << enc.LastErrMsg();
        const std::string out = (dir / std::string("sync.") + c.ext);
        ASSERT_GE(enc.SetOutput(t, out, {c.options}), 0) << enc.LastErrMsg();
        ASSERT_TRUE(enc.Start(1));
        ASSERT_TRUE(PumpUntilIdle(enc, *inv, 20000));
        double pic = PictureOnset(out), snd = SoundOnset(out);
        ASSERT_GT(pic, 0);
        ASSERT_GT(snd, 0);
        // ASF starts its timeline a little after zero; the others at zero.
        EXPECT_GE(pic, 0.999);
        EXPECT_LT(pic, 1.0 + 1.0 / 15);
        EXPECT_NEAR(snd, pic, 0.012) << "sound onset " << snd << " picture onset " << pic;
    }
}

}  // namespace
