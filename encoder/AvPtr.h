// Owning handles for the FFmpeg objects the engine allocates. Every AVFrame,
// AVPacket and context lives in one of these, so an early return frees it.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kav {

struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct CodecCtxFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct GraphFree {
    void operator()(AVFilterGraph *g) const { avfilter_graph_free(&g); }
};
struct SwrFree {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct SwsFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct FifoFree {
    void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};
struct FormatCtxFree {
    void operator()(AVFormatContext *c) const { avformat_free_context(c); }
};
struct BufferPoolFree {
    void operator()(AVBufferPool *p) const { av_buffer_pool_uninit(&p); }
};
// A custom I/O context and its buffer.
struct IoCtxFree {
    void operator()(AVIOContext *io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct InOutFree {
    void operator()(AVFilterInOut *io) const { avfilter_inout_free(&io); }
};
struct InputClose {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct Md5Free {
    void operator()(AVMD5 *m) const { av_free(m); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecCtxPtr = std::unique_ptr<AVCodecContext, CodecCtxFree>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;
// An output allocated by avformat_alloc_output_context2.
using FormatCtxPtr = std::unique_ptr<AVFormatContext, FormatCtxFree>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;
using IoCtxPtr = std::unique_ptr<AVIOContext, IoCtxFree>;
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFree>;
// An input opened by avformat_open_input.
using InputCtxPtr = std::unique_ptr<AVFormatContext, InputClose>;
using Md5Ptr = std::unique_ptr<AVMD5, Md5Free>;

// Options for the calls that take the address of a dictionary (and leave in
// it what they did not use).
class TDict {
public:
    TDict() = default;
    TDict(const TDict &) = delete;
    TDict &operator=(const TDict &) = delete;
    ~TDict() { av_dict_free(&dict_); }
    AVDictionary **Address() { return &dict_; }
    AVDictionary *Get() const { return dict_; }

private:
    AVDictionary *dict_ = nullptr;
};

inline FramePtr MakeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr MakePacket() { return PacketPtr(av_packet_alloc()); }

// The text of an FFmpeg error code, e.g. "No such file or directory".
std::string ErrText(int err);

}  // namespace kav
