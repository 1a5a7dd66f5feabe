/*
 * Answers its questions by trying: a picture's size comes from demuxing and decoding one packet,
 * an encoder's presence from a lookup by name.
 */
#include "encoder/ImageProbe.h"

#include "encoder/AvPtr.h"

namespace kav {

std::string LocalFileUrl(const std::string &path)
{
    return "file:" + path;
}

bool ReadPngSize(const std::string &path, int &width, int &height)
{
    // Naming the demuxer skips format detection, so a file of another kind fails in reading or
    // decoding.
    const AVInputFormat *png = av_find_input_format("png_pipe");
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    if (!png || !codec)
        return false;
    AVFormatContext *raw = nullptr;
    // The file is named through the file protocol so that no other protocol
    // or name pattern applies to it.
    TDict opts;
    av_dict_set(opts.Address(), "protocol_whitelist", kLocalProtocols, 0);
    if (avformat_open_input(&raw, LocalFileUrl(path).c_str(), png, opts.Address()) < 0)
        return false;
    // Owned only from here on, since a failed avformat_open_input frees the context itself.
    const InputCtxPtr ic(raw);
    PacketPtr pkt = MakePacket();
    FramePtr frame = MakeFrame();
    CodecCtxPtr dec(avcodec_alloc_context3(codec));
    if (!pkt || !frame || !dec || avcodec_open2(dec.get(), codec, nullptr) < 0)
        return false;
    if (av_read_frame(ic.get(), pkt.get()) < 0)
        return false;
    if (avcodec_send_packet(dec.get(), pkt.get()) < 0)
        return false;
    // The null packet marks the end of input, so a decoder that holds frames back gives out this
    // one.
    avcodec_send_packet(dec.get(), nullptr);
    if (avcodec_receive_frame(dec.get(), frame.get()) < 0)
        return false;
    width = frame->width;
    height = frame->height;
    return width > 0 && height > 0;
}

bool HasEncoder(const std::string &name)
{
    return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

}  // namespace kav
