// What the video and the audio path of a task share: the chosen input
// stream, its decoder, the encoder and the output stream.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/AvPtr.h"
#include "encoder/MuxedOutput.h"
#include "encoder/TaskStatus.h"

namespace kav {

// Where each input's timeline starts, in microseconds of its timestamps: at
// its first picture or sound, as inputs may run on different clocks. Inputs
// that stamp with one clock (devices stamping with the system's, such as a
// camera and a sound input) share the first input's start, so that what they
// record at one moment plays together: the earliest of their starts (moved
// back to the pictures' frame phase) is the start of each. Worker thread
// only.
class TTimeline {
public:
    void Reset(size_t inputs)
    {
        origins_.assign(inputs, AV_NOPTS_VALUE);
        expected_.assign(inputs, AV_NOPTS_VALUE);
        alignInput_ = -1;
        period_ = 0;
    }
    // The input of the pictures and the frame period of the output, in µs.
    void AlignTo(int input, int64_t periodUs)
    {
        alignInput_ = input;
        period_ = periodUs;
    }
    // The stamp of input's first packet, known before any input is placed,
    // so that an input whose first packet happens to be handled later still
    // gives the start when it began first.
    void Expect(int input, int64_t firstUs) { expected_[input] = firstUs; }
    // The start of input's timeline; the first call for an input (with the
    // time of its first picture or sound) settles it.
    int64_t Origin(int input, int64_t firstUs);

private:
    std::vector<int64_t> origins_, expected_;
    int alignInput_ = -1;
    int64_t period_ = 0;
};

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

    // Worker thread: output receives the encoded packets; timeline holds
    // where each input's timeline starts, shared by every path.
    void Begin(TMuxedOutput *output, TTimeline *timeline)
    {
        output_ = output;
        timeline_ = timeline;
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
    // The start of this path's input timeline (see TTimeline::Origin).
    int64_t Origin(int64_t firstUs) { return timeline_->Origin(input, firstUs); }

    TMuxedOutput *output_ = nullptr;
    TTimeline *timeline_ = nullptr;
};

}  // namespace kav
