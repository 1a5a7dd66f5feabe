// The audio path of a task: from the input's decoded sound to the encoder.
// The resampler into the encoder's format, the fifo that cuts the sound into
// the encoder's frame size, where each piece of sound goes on the timeline
// (silence before the first sound and in gaps, the sound clock's drift
// followed; see TSoundPlacer), and the encoder's priming where the container
// cannot hold it.
#pragma once

#include <memory>

#include "encoder/CodecOptions.h"
#include "encoder/SoundPlacer.h"
#include "encoder/StreamPath.h"

namespace kav {

class TAudioPath : public TStreamPath {
public:
    // Main thread: sets up the encoder for the chosen input stream, whose
    // decoder is open. followClock: the input stamps each piece of sound
    // exactly (the program's own devices), so its sound follows its
    // timestamps; otherwise only the first piece is placed by its timestamp.
    TStatus OpenEncoder(const AVCodec *codec, const TOutputSpec &spec, TMuxedOutput &output, bool followClock);

    // Worker thread: encodes what the resampler and the fifo still hold
    // (the last frame short or padded) and flushes the encoder.
    TStatus Finish();
    // Worker thread: the input's next sound comes after a pause of the task
    // (see TSoundPlacer::Resumed).
    void Resumed()
    {
        if (placer_)
            placer_->Resumed();
    }

private:
    TStatus HandleFrame(AVFrame *decoded) override;
    // Sets up the resampler and the fifo for the first decoded frame.
    TStatus InitResampler(AVFrame *first);
    // Places the frame's sound on the output's timeline before it goes into
    // the resampler; skip: how many of its first samples to leave out.
    TStatus Place(const AVFrame *decoded, int &skip);
    TStatus Resample(const uint8_t **in, int count);
    // Encodes whole frames from the fifo (with flush: also the rest).
    TStatus DrainFifo(bool flush);
    // The shift of the encoder's packets: its priming, where the container
    // cannot start the sound late.
    int64_t PacketShift() const { return alignPriming_ ? enc_->initial_padding : 0; }

    bool alignPriming_ = false;
    bool followClock_ = true;
    SwrPtr swr_;
    FifoPtr fifo_;
    std::unique_ptr<TSoundPlacer> placer_;
    bool placed_ = false;
    int64_t written_ = 0;  // samples out of the resampler so far
    int64_t next_ = 0;     // the next encoded sample's timestamp, in samples
};

}  // namespace kav
