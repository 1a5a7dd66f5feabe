// Sound and picture stay together in every container, whatever start delay
// the sound encoder has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "support/EngineTestSupport.h"
#include "support/DecodedSound.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "encoder/FFEncoder.h"
#include "encoder/InputFormat.h"

extern "C" {
#include <libavutil/opt.h>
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

AVClass DeviceClass(const char *name, AVClassCategory category)
{
    AVClass c{};
    c.class_name = name;
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.category = category;
    return c;
}
const AVClass kFakeCameraClass = DeviceClass("FakeCamera", AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT);
const AVClass kFakeMicClass = DeviceClass("FakeMicrophone", AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT);
constexpr int kMicPacket = 1024;

int CameraHeader(AVFormatContext *s)
{
    AVStream *v = avformat_new_stream(s, nullptr);
    if (!v)
        return AVERROR(ENOMEM);
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->codecpar->format = AV_PIX_FMT_GRAY8;
    v->codecpar->width = 160;
    v->codecpar->height = 120;
    v->avg_frame_rate = v->r_frame_rate = AVRational{15, 1};
    v->time_base = AVRational{1, 1000000};
    static_cast<TFakeDevice *>(s->priv_data)->next = kBaseUs;
    return 0;
}

int CameraPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *d = static_cast<TFakeDevice *>(s->priv_data);
    if (d->next >= kEndUs)
        return AVERROR_EOF;
    int ret = av_new_packet(pkt, 160 * 120);
    if (ret < 0)
        return ret;
    std::memset(pkt->data, d->next >= kEventUs ? 255 : 0, size_t(pkt->size));
    pkt->pts = pkt->dts = d->next;
    d->next += 66667;  // 15 a second
    return pkt->size;
}

int MicHeader(AVFormatContext *s)
{
    AVStream *a = avformat_new_stream(s, nullptr);
    if (!a)
        return AVERROR(ENOMEM);
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->codecpar->format = AV_SAMPLE_FMT_S16;
    a->codecpar->sample_rate = 44100;
    av_channel_layout_default(&a->codecpar->ch_layout, 2);
    a->time_base = AVRational{1, 1000000};
    static_cast<TFakeDevice *>(s->priv_data)->next = kBaseUs + 300000;
    return 0;
}

int MicPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *d = static_cast<TFakeDevice *>(s->priv_data);
    if (d->next >= kEndUs)
        return AVERROR_EOF;
    int ret = av_new_packet(pkt, kMicPacket * 4);
    if (ret < 0)
        return ret;
    auto *samples = reinterpret_cast<int16_t *>(pkt->data);
    for (int i = 0; i < kMicPacket; ++i) {
        const int64_t t = d->next + int64_t(i) * 1000000 / 44100;
        const int16_t v = t >= kEventUs ? int16_t(20000 * std::sin(2 * M_PI * 1000 * double(t) / 1e6)) : 0;
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    pkt->pts = pkt->dts = d->next;
    d->next += int64_t(kMicPacket) * 1000000 / 44100;
    return pkt->size;
}

int NoClose(AVFormatContext *)
{
    return 0;
}

TInputFormat MakeFakeDevice(const char *name, const AVClass *cls, int (*header)(AVFormatContext *),
                            int (*packet)(AVFormatContext *, AVPacket *))
{
    TInputFormat f;
    f.name = name;
    f.long_name = name;
    f.flags = AVFMT_NOFILE;
    f.priv_class = cls;
    f.priv_data_size = sizeof(TFakeDevice);
    f.read_header = header;
    f.read_packet = packet;
    f.read_close = NoClose;
    return f;
}

TEST(AvSync, ACameraAndASoundInputThatStartLaterPlayTogether)
{
    static TInputFormat camera = MakeFakeDevice("fakecamera", &kFakeCameraClass, CameraHeader, CameraPacket);
    static TInputFormat mic = MakeFakeDevice("fakemic", &kFakeMicClass, MicHeader, MicPacket);
    AddAdditionalInputFormat(&camera);
    AddAdditionalInputFormat(&mic);
    TempDir dir;
    auto inv = std::make_shared<TQueueInvoker>();
    TFFEncoder enc(inv);
    const int t = enc.AddTask("camera", {"-f fakecamera"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    ASSERT_GE(enc.AddInput(t, "mic", {"-f fakemic"}), 0) << enc.LastErrMsg();
    const std::string out = dir / "camera.mp4";
    ASSERT_GE(enc.SetOutput(t, out, {"-c:a aac -b:a 128k -ar 44100 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"}),
              0)
        << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(PumpUntilIdle(enc, *inv, 20000));
    const double pic = PictureOnset(out), snd = SoundOnset(out);
    ASSERT_GT(pic, 0);
    ASSERT_GT(snd, 0);
    EXPECT_NEAR(pic, 2.0, 1.0 / 15);
    EXPECT_NEAR(snd, pic, 0.02) << "sound onset " << snd << " picture onset " << pic;
}

}  // namespace
