/*
 * Builds the parts of a capture device that lives inside the test: an option class, an input
 * format record around the test's own callbacks, one raw stream, and grey pictures. A header
 * callback can call AddFakeStream and a packet callback FakePicture; both take the picture size
 * from the same constants, so stream and packets agree.
 */
#include "support/FakeDevices.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

int NoClose(AVFormatContext *)
{
    return 0;
}

}  // namespace

AVClass FakeDeviceClass(const char *name, AVClassCategory category)
{
    AVClass c{};
    c.class_name = name;
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.category = category;
    return c;
}

TInputFormat MakeFakeDevice(const char *name, const AVClass *cls, int (*header)(AVFormatContext *),
                            int (*packet)(AVFormatContext *, AVPacket *), size_t privSize)
{
    TInputFormat f;
    f.name = name;
    f.long_name = name;
    // AVFMT_NOFILE keeps libavformat from opening a file for the device's name.
    f.flags = AVFMT_NOFILE;
    f.priv_class = cls;
    f.priv_data_size = static_cast<int>(privSize);
    f.read_header = header;
    f.read_packet = packet;
    f.read_close = NoClose;
    return f;
}

int AddFakeStream(AVFormatContext *s, bool camera)
{
    AVStream *st = avformat_new_stream(s, nullptr);
    if (!st)
        return AVERROR(ENOMEM);
    if (camera) {
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        st->codecpar->format = AV_PIX_FMT_GRAY8;
        st->codecpar->width = kFakeWidth;
        st->codecpar->height = kFakeHeight;
        st->avg_frame_rate = st->r_frame_rate = AVRational{15, 1};
    } else {
        st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        st->codecpar->format = AV_SAMPLE_FMT_S16;
        st->codecpar->sample_rate = 44100;
        av_channel_layout_default(&st->codecpar->ch_layout, 2);
    }
    // Packets are stamped in microseconds, so at 15 pictures a second neighbours lie about 66667
    // apart.
    st->time_base = AVRational{1, 1000000};
    return 0;
}

int FakePicture(AVPacket *pkt, int gray)
{
    // GRAY8 takes one byte a pixel: 160 * 120 = 19200 bytes.
    const int ret = av_new_packet(pkt, kFakeWidth * kFakeHeight);
    if (ret < 0)
        return ret;
    std::memset(pkt->data, gray, size_t(pkt->size));
    return pkt->size;
}
