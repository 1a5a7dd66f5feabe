// The audio path of a task: from the input's decoded sound to the encoder.
// The resampler into the encoder's format, the fifo that cuts the sound into
// the encoder's frame size, the silence that fills the time before the first
// sound, and the encoder's priming where the container cannot hold it. A
// correction of the sound clock's drift belongs here too.
#pragma once

#include "encoder/CodecOptions.h"
#include "encoder/StreamPath.h"

namespace kav {

class TAudioPath : public TStreamPath {
public:
    // Main thread: sets up the encoder for the chosen input stream, whose
    // decoder is open.
    TStatus OpenEncoder(const AVCodec *codec, const TOutputSpec &spec, TMuxedOutput &output);

    // Worker thread: encodes what the resampler and the fifo still hold
    // (the last frame short or padded) and flushes the encoder.
    TStatus Finish();

private:
    TStatus HandleFrame(AVFrame *decoded) override;
    // Sets up the resampler and the fifo for the first decoded frame.
    TStatus InitResampler(AVFrame *first);
    // Fills the fifo with silence from the stream's origin to the first
    // sound, or notes how much sound to skip for the priming.
    TStatus PlaceFirstSound(const AVFrame *first);
    TStatus Resample(const uint8_t **in, int count);
    // Encodes whole frames from the fifo (with flush: also the rest).
    TStatus DrainFifo(bool flush);
    // The shift of the encoder's packets: its priming, where the container
    // cannot start the sound late.
    int64_t PacketShift() const { return alignPriming_ ? enc_->initial_padding : 0; }

    bool alignPriming_ = false;
    SwrPtr swr_;
    FifoPtr fifo_;
    int64_t next_ = AV_NOPTS_VALUE;  // the next sample's timestamp, in samples
    int64_t primingSkip_ = 0;        // samples still to drop for the priming
};

}  // namespace kav
