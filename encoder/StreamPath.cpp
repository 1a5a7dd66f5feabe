#include "encoder/StreamPath.h"

#include <cstdlib>

namespace kav {

int64_t TTimeline::Origin(int input, int64_t firstUs)
{
    // Timestamps this close to another input's start are taken to come from
    // the same clock.
    constexpr int64_t kSameClockUs = 10000000;
    int64_t &origin = origins_[input];
    if (origin != AV_NOPTS_VALUE)
        return origin;
    origin = firstUs;
    if (firstUs == AV_NOPTS_VALUE)
        return origin;
    auto sameClock = [&](int64_t start) { return start != AV_NOPTS_VALUE && std::llabs(firstUs - start) < kSameClockUs; };
    // An input on the same clock that has begun already gives its start.
    for (size_t other = 0; other < origins_.size(); ++other)
        if (other != size_t(input) && sameClock(origins_[other]))
            return origin = origins_[other];
    bool shared = false;
    for (size_t other = 0; other < origins_.size(); ++other)
        if (other != size_t(input) && sameClock(expected_[other])) {
            shared = true;
            origin = std::min(origin, expected_[other]);
        }
    // When another input began before the pictures, the start moves back to
    // the pictures' phase, so that they fall on the frame slots rather than
    // between them.
    const int64_t pictures = input == alignInput_ ? firstUs : alignInput_ >= 0 ? expected_[alignInput_] : AV_NOPTS_VALUE;
    if (shared && period_ > 0 && sameClock(pictures) && pictures > origin)
        origin = pictures - (pictures - origin + period_ - 1) / period_ * period_;
    return origin;
}

TStatus TStreamPath::OpenDecoder(AVStream *st)
{
    in_ = st;
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return {AVERROR_DECODER_NOT_FOUND,
                std::string("No decoder for the input stream codec ") + avcodec_get_name(st->codecpar->codec_id)};
    dec_.reset(avcodec_alloc_context3(codec));
    if (!dec_)
        return AVERROR(ENOMEM);
    int ret = avcodec_parameters_to_context(dec_.get(), st->codecpar);
    if (ret >= 0) {
        dec_->pkt_timebase = st->time_base;
        ret = avcodec_open2(dec_.get(), codec, nullptr);
    }
    if (ret < 0) {
        dec_.reset();
        return {ret, std::string("Error while opening decoder for input stream: ") + ErrText(ret)};
    }
    return 0;
}

void TStreamPath::Reset()
{
    input = stream = -1;
    in_ = out_ = nullptr;
    dec_.reset();
    enc_.reset();
}

TStatus TStreamPath::OpenEncoder(const AVCodec *codec, TMuxedOutput &output, const char *streamName)
{
    int ret = avcodec_open2(enc_.get(), codec, nullptr);
    if (ret < 0)
        return {ret, std::string("Error while opening encoder for output stream ") + streamName +
                         " - maybe incorrect parameters such as bit_rate, rate, width or height"};
    out_ = output.AddStream();
    if (!out_)
        return AVERROR(ENOMEM);
    ret = avcodec_parameters_from_context(out_->codecpar, enc_.get());
    out_->time_base = enc_->time_base;
    return ret;
}

TStatus TStreamPath::Decode(AVPacket *pkt)
{
    int ret = avcodec_send_packet(dec_.get(), pkt);
    // The decoder keeps what it needs; the input's buffer (a grabbed screen
    // from a device's small pool) goes back as early as possible.
    if (pkt)
        av_packet_unref(pkt);
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        // A damaged packet is skipped, as ffmpeg does.
        av_log(dec_.get(), AV_LOG_WARNING, "Error decoding a packet: %s\n", ErrText(ret).c_str());
        return 0;
    }
    FramePtr frame = MakeFrame();
    if (!frame)
        return AVERROR(ENOMEM);
    for (;;) {
        ret = avcodec_receive_frame(dec_.get(), frame.get());
        if (ret < 0)
            return 0;  // EAGAIN, end of stream, or a frame that did not decode
        TStatus st = HandleFrame(frame.get());
        av_frame_unref(frame.get());
        if (st.Failed())
            return st;
    }
}

}  // namespace kav
