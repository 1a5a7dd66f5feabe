// What the video and the audio path of a task share: the chosen input
// stream, its decoder, the encoder and the output stream.
#pragma once

#include <cstdint>

#include "encoder/AvPtr.h"
#include "encoder/MuxedOutput.h"
#include "encoder/TaskStatus.h"

namespace kav {

class TStreamPath {
public:
    virtual ~TStreamPath() = default;

    // The chosen stream: input number and stream number; -1 none.
    int input = -1, stream = -1;
    bool Active() const { return input >= 0; }

    // Main thread, while the task is set up: opens the decoder of st, the
    // chosen stream.
    TStatus OpenDecoder(AVStream *st);
    AVCodecContext *Encoder() const { return enc_.get(); }
    // Forgets the choice and frees the codecs.
    void Reset();

    // Worker thread: output receives the encoded packets; origin is the
    // first timestamp of the input (microseconds, AV_NOPTS_VALUE until
    // known), which every path on that input shares.
    void Begin(TMuxedOutput *output, int64_t *origin)
    {
        output_ = output;
        origin_ = origin;
    }
    // Sends pkt (null: flushes the decoder) and handles each decoded frame.
    // pkt is emptied once the decoder has it. A damaged packet is skipped.
    TStatus Decode(AVPacket *pkt);

protected:
    virtual TStatus HandleFrame(AVFrame *frame) = 0;
    // Encodes frame (null flushes) into the output stream.
    TStatus Encode(AVFrame *frame, int64_t shift = 0) { return output_->Encode(enc_.get(), out_, frame, shift); }
    // Opens enc_ with codec and adds its output stream.
    TStatus OpenEncoder(const AVCodec *codec, TMuxedOutput &output, const char *streamName);

    AVStream *in_ = nullptr;   // the chosen input stream
    CodecCtxPtr dec_, enc_;
    AVStream *out_ = nullptr;  // the output stream
    TMuxedOutput *output_ = nullptr;
    int64_t *origin_ = nullptr;
};

}  // namespace kav
