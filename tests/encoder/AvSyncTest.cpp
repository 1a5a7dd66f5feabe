// Sound and picture stay together in every container, whatever start delay
// the sound encoder has.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/EngineTestSupport.h"
#include "support/FakeDevices.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "encoder/FFEncoder.h"
#include "encoder/InputFormat.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace {

// Time of the first frame whose mean brightness passes the middle.
double PictureOnset(const std::string &file)
{
    for (const auto &[t, y] : FrameBrightness(file))
        if (y > 128)
            return t;
    return -1;
}

// Time of the first loud sample, as players place the sound.
double SoundOnset(const std::string &file)
{
    const std::vector<int16_t> s = DecodedSound(file);
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > 4000)
            return static_cast<double>(i) / 44100;
    return -1;
}

// Prints the reading, for comparing runs and machines.
void PrintOffset(const std::string &what, double snd, double pic)
{
    std::printf("%s: sound %+.1f ms from the picture\n", what.c_str(), (snd - pic) * 1000);
}

// Each container with the codecs the program records it with.
const struct TContainer {
    const char *ext, *options;
} kContainers[] = {
    {"mp4", "-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
    {"avi", "-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p"},
    {"wmv", "-c:a wmav2 -b:a 128k -ar 44100 -c:v wmv2 -pix_fmt yuv420p"},
};

// A flash and a beep at 1 s, in 2 s of picture and sound.
constexpr const char *kFlash = "color=c=black:s=160x120:r=15:d=2,drawbox=c=white:t=fill:enable='gte(t,1)'";
constexpr const char *kBeep =
    "aevalsrc='if(gte(t,1),0.6*sin(2*PI*1000*t),0)|if(gte(t,1),0.6*sin(2*PI*1000*t),0)':s=44100:d=2";

// The reading itself, on files that the ffmpeg command line makes of the
// flash and the beep: their sound plays with the picture, or 60 ms late
// where the sound's timestamps start 60 ms late (the same samples, so a
// reading that counts samples from the first would not see it). A WMV's
// first decoded sound carries a timestamp after zero. (The command line's
// AVI is no reference: it keeps the MP3 encoder's priming as sound.)
TEST(AvSync, TheReadingPlacesTheSoundOfFilesMadeByTheFfmpegCommandLine)
{
    const struct {
        const char *ext, *codecs;
        double soundLate;
    } cases[] = {
        {"mp4", "-c:a aac -c:v libx264 -preset ultrafast", 0},
        {"wmv", "-c:a wmav2 -c:v wmv2", 0},
        {"mp4", "-c:a aac -c:v libx264 -preset ultrafast", 0.06},
        {"wmv", "-c:a wmav2 -c:v wmv2", 0.06},
    };
    TempDir dir;
    for (const auto &c : cases) {
        const std::string out = dir / ("cli" + std::to_string(int(c.soundLate * 1000)) + "." + c.ext);
        SCOPED_TRACE(out);
        std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", kFlash, "-itsoffset",
                                      std::to_string(c.soundLate), "-f", "lavfi", "-i", kBeep, "-map", "0:v",
                                      "-map", "1:a"};
        std::istringstream codecs(std::string(c.codecs) + " -pix_fmt yuv420p -b:v 500k -b:a 128k -ar 44100");
        for (std::string word; codecs >> word;)
            args.push_back(word);
        args.push_back(out);
        ASSERT_EQ(RunCommand(args), 0);
        const double pic = PictureOnset(out), snd = SoundOnset(out);
        ASSERT_GT(pic, 0);
        ASSERT_GT(snd, 0);
        PrintOffset(out, snd, pic);
        EXPECT_NEAR(snd - pic, c.soundLate, 0.002) << "sound onset " << snd << " picture onset " << pic;
    }
}

TEST(AvSync, SoundOnsetMeetsPictureOnset)
{
    TempDir dir;
    const std::string src = std::string(kFlash) + ",format=bgra[out0];" + kBeep + "[out1]";
    for (const auto &c : kContainers) {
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
        PrintOffset(out, snd, pic);
        EXPECT_GE(pic, 0.999);
        EXPECT_LT(pic, 1.0 + 1.0 / 15);
        EXPECT_NEAR(snd, pic, 0.012) << "sound onset " << snd << " picture onset " << pic;
    }
}

// A camera and a microphone, as devices that stamp what they record with
// the system's clock: the camera's first frame at kBaseUs, the
// microphone's first sound 300 ms later (it opened later). Both record a
// flash and a beep made at kBaseUs + 2 s; each ends 4 s after kBaseUs.
constexpr int64_t kBaseUs = 1765000000000000;
constexpr int64_t kEventUs = kBaseUs + 2000000, kEndUs = kBaseUs + 4000000;

struct TFakeDevice {
    const AVClass *cls;
    int64_t next;  // the stamp of the next packet
};

const AVClass kFakeCameraClass = FakeDeviceClass("FakeCamera", AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT);
const AVClass kFakeMicClass = FakeDeviceClass("FakeMicrophone", AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT);
constexpr int kMicPacket = 1024;

// kMicPacket samples from time t on: silence, and a 1 kHz beep from eventUs.
int FakeSound(AVPacket *pkt, int64_t t, int64_t eventUs)
{
    int ret = av_new_packet(pkt, kMicPacket * 4);
    if (ret < 0)
        return ret;
    auto *samples = reinterpret_cast<int16_t *>(pkt->data);
    for (int i = 0; i < kMicPacket; ++i) {
        const int64_t at = t + int64_t(i) * 1000000 / 44100;
        const int16_t v = at >= eventUs ? int16_t(20000 * std::sin(2 * M_PI * 1000 * double(at) / 1e6)) : 0;
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    return pkt->size;
}

int CameraHeader(AVFormatContext *s)
{
    static_cast<TFakeDevice *>(s->priv_data)->next = kBaseUs;
    return AddFakeStream(s, true);
}

int CameraPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *d = static_cast<TFakeDevice *>(s->priv_data);
    if (d->next >= kEndUs)
        return AVERROR_EOF;
    const int ret = FakePicture(pkt, d->next >= kEventUs ? 255 : 0);
    pkt->pts = pkt->dts = d->next;
    d->next += 66667;  // 15 a second
    return ret;
}

int MicHeader(AVFormatContext *s)
{
    static_cast<TFakeDevice *>(s->priv_data)->next = kBaseUs + 300000;
    return AddFakeStream(s, false);
}

int MicPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *d = static_cast<TFakeDevice *>(s->priv_data);
    if (d->next >= kEndUs)
        return AVERROR_EOF;
    const int ret = FakeSound(pkt, d->next, kEventUs);
    pkt->pts = pkt->dts = d->next;
    d->next += int64_t(kMicPacket) * 1000000 / 44100;
    return ret;
}

TEST(AvSync, ACameraAndASoundInputThatStartLaterPlayTogether)
{
    static TInputFormat camera =
        MakeFakeDevice("fakecamera", &kFakeCameraClass, CameraHeader, CameraPacket, sizeof(TFakeDevice));
    static TInputFormat mic = MakeFakeDevice("fakemic", &kFakeMicClass, MicHeader, MicPacket, sizeof(TFakeDevice));
    AddAdditionalInputFormat(&camera);
    AddAdditionalInputFormat(&mic);
    TempDir dir;
    for (const auto &c : kContainers) {
        SCOPED_TRACE(c.ext);
        auto inv = std::make_shared<TQueueInvoker>();
        TFFEncoder enc(inv);
        const int t = enc.AddTask("camera", {"-f fakecamera"});
        ASSERT_GE(t, 0) << enc.LastErrMsg();
        ASSERT_GE(enc.AddInput(t, "mic", {"-f fakemic"}), 0) << enc.LastErrMsg();
        const std::string out = dir / (std::string("camera.") + c.ext);
        ASSERT_GE(enc.SetOutput(t, out, {c.options}), 0) << enc.LastErrMsg();
        ASSERT_TRUE(enc.Start(1));
        ASSERT_TRUE(PumpUntilIdle(enc, *inv, 20000));
        const double pic = PictureOnset(out), snd = SoundOnset(out);
        ASSERT_GT(pic, 0);
        ASSERT_GT(snd, 0);
        PrintOffset(out, snd, pic);
        EXPECT_NEAR(pic, 2.0, 1.0 / 15);
        EXPECT_NEAR(snd, pic, 0.02) << "sound onset " << snd << " picture onset " << pic;
    }
}

// The same two devices in real time, stamping with the wall clock, and
// like real devices keeping only their latest picture and sound while they
// are not read. The flash and the beep come 1.4 s (21 frames) after the
// first of them starts, and the devices end at 3 s; the task is paused from
// 0.5 s to 1 s, so the recording is 0.5 s shorter and they play together.
constexpr int64_t kLiveEventUs = 1400000, kLiveEndUs = 3000000;
struct TLiveDevice {
    const AVClass *cls;
    int64_t next;    // wall-clock µs of the next stamp; 0 before the first read
    int64_t period;  // µs between stamps
};
std::atomic<int64_t> liveStart{0};  // wall-clock µs of the first start

int LiveHeader(AVFormatContext *s, bool camera)
{
    static_cast<TLiveDevice *>(s->priv_data)->period = camera ? 66667 : int64_t(kMicPacket) * 1000000 / 44100;
    return AddFakeStream(s, camera);
}

// Waits for the next stamp; after a long time unread, skips to the latest.
// The first read starts the device. Returns the time since the first start,
// or -1 at the end.
int64_t LiveTick(TLiveDevice *d)
{
    const int64_t now = av_gettime();
    if (d->next == 0) {
        d->next = now;
        int64_t none = 0;
        liveStart.compare_exchange_strong(none, now);
    } else if (now - d->next > 200000)
        d->next += (now - d->next) / d->period * d->period;
    else if (d->next > now)
        av_usleep(unsigned(d->next - now));
    const int64_t t = d->next - liveStart;
    return t >= kLiveEndUs ? -1 : t;
}

int LiveCameraPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *d = static_cast<TLiveDevice *>(s->priv_data);
    const int64_t t = LiveTick(d);
    if (t < 0)
        return AVERROR_EOF;
    const int ret = FakePicture(pkt, t >= kLiveEventUs ? 255 : 0);
    pkt->pts = pkt->dts = d->next;
    d->next += d->period;
    return ret;
}

int LiveMicPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *d = static_cast<TLiveDevice *>(s->priv_data);
    const int64_t t = LiveTick(d);
    if (t < 0)
        return AVERROR_EOF;
    const int ret = FakeSound(pkt, t, kLiveEventUs);
    pkt->pts = pkt->dts = d->next;
    d->next += d->period;
    return ret;
}

TEST(AvSync, APausedCameraAndSoundInputGoOnTogetherWithoutThePause)
{
    static TInputFormat camera = MakeFakeDevice(
        "livecamera", &kFakeCameraClass, [](AVFormatContext *s) { return LiveHeader(s, true); }, LiveCameraPacket,
        sizeof(TLiveDevice));
    static TInputFormat mic = MakeFakeDevice(
        "livemic", &kFakeMicClass, [](AVFormatContext *s) { return LiveHeader(s, false); }, LiveMicPacket,
        sizeof(TLiveDevice));
    AddAdditionalInputFormat(&camera);
    AddAdditionalInputFormat(&mic);
    TempDir dir;
    auto inv = std::make_shared<TQueueInvoker>();
    TFFEncoder enc(inv);
    liveStart = 0;
    const int t = enc.AddTask("camera", {"-f livecamera"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    ASSERT_GE(enc.AddInput(t, "mic", {"-f livemic"}), 0) << enc.LastErrMsg();
    const std::string out = dir / "paused.mp4";
    ASSERT_GE(enc.SetOutput(t, out, {"-c:a aac -b:a 128k -ar 44100 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"}),
              0)
        << enc.LastErrMsg();
    const int64_t started = av_gettime_relative();
    ASSERT_TRUE(enc.Start(1));
    PumpFor(*inv, 500);
    const int64_t pausedAt = av_gettime_relative();
    enc.Pause();
    PumpFor(*inv, 500);
    enc.Resume();
    const double paused = double(av_gettime_relative() - pausedAt) / 1e6;
    ASSERT_TRUE(PumpUntilIdle(enc, *inv, 20000));
    ASSERT_LT(double(pausedAt - started) / 1e6, 1.4) << "the machine is too busy for this test";
    const double pic = PictureOnset(out), snd = SoundOnset(out);
    ASSERT_GT(pic, 0);
    ASSERT_GT(snd, 0);
    const auto frames = FrameBrightness(out);
    ASSERT_FALSE(frames.empty());
    // The paused time is left out of the picture (the MP4's sound priming
    // moves both streams by the same small amount); after the pause the
    // picture's stamps fall between the frame slots, so it may be up to
    // half a frame off the sound.
    EXPECT_NEAR(frames.back().first + 1.0 / 15 - pic, (kLiveEndUs - kLiveEventUs) / 1e6, 0.1);
    EXPECT_NEAR(pic, 1.4 - paused, 0.1) << "paused for " << paused << " s";
    EXPECT_NEAR(snd, pic, 0.5 / 15 + 0.005) << "sound onset " << snd << " picture onset " << pic;
}

}  // namespace
