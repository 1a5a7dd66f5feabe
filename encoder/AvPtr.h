// Owning handles for the FFmpeg objects the engine allocates. Every AVFrame,
// AVPacket and context lives in one of these, so an early return frees it.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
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
struct DictFree {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecCtxPtr = std::unique_ptr<AVCodecContext, CodecCtxFree>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

inline FramePtr MakeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr MakePacket() { return PacketPtr(av_packet_alloc()); }

// The text of an FFmpeg error code, e.g. "No such file or directory".
std::string ErrText(int err);

}  // namespace kav
