// The video path of a task: from the input's decoded pictures to the
// encoder. Conversion into the encoder's pixel format, the -vf filter graph,
// the constant frame rate (pictures repeated or dropped onto the encoder's
// grid) and the preview pictures.
#pragma once

#include <deque>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "encoder/CodecOptions.h"
#include "encoder/H264Repeats.h"
#include "encoder/StreamPath.h"
#include "encoder/TaskControl.h"
#include "encoder/VideoConvert.h"

namespace kav {

class TVideoPath : public TStreamPath {
public:
    // Main thread: sets up the encoder for the chosen input stream.
    // rateHint is the input's -r (0 when not given).
    TStatus OpenEncoder(const AVCodec *codec, const TOutputSpec &spec, TMuxedOutput &output, double rateHint);
    // The output's frame period in µs (0 before OpenEncoder).
    int64_t FramePeriodUs() const
    {
        return frameRate_.num > 0 ? av_rescale(1000000, frameRate_.den, frameRate_.num) : 0;
    }

    // Worker thread, before the first packet: maps the first conversion
    // buffer (see VideoPath.cpp).
    void Prepare(TTaskControl &ctl, int taskIndex);
    // Encodes what the filters still hold and flushes the encoder.
    TStatus Finish();
    // Pictures encoded so far.
    int Frames() const { return frames_; }
    // Of those, the pictures written as repeats of the one before.
    int64_t Repeats() const { return repeats_.Made(); }

    // Releases the filter graph (the codecs go with Reset).
    void ReleaseFilters();

private:
    TStatus HandleFrame(AVFrame *decoded) override;
    TStatus ShareEachPicture(AVCodecContext *enc);
    TStatus InitFilters(const AVFrame *in);
    TStatus DrainFilters();
    // Puts f onto the encoder's frame grid: repeated up to the slot of its
    // timestamp, or dropped when that slot is taken.
    TStatus Deliver(AVFrame *f, int64_t pts, AVRational tb);
    // A picture of the encoder's pixel format and the given size from pool,
    // converted from src; doing names the step in the failure.
    TStatus ConvertInto(TFramePool &pool, const AVFrame *src, int width, int height, const char *doing,
                        FramePtr &out);
    // decoded in the encoder's pixel format: only its changed rows converted
    // onto the last picture where it says which rows changed, else whole.
    TStatus ConvertChanged(const AVFrame *decoded, FramePtr &out);
    // frame into slot index; same: the picture is the one put into the slot
    // before.
    TStatus Emit(AVFrame *frame, int64_t index, bool same);
    // A slot where the encoder's picture would start a group of pictures.
    bool KeySlot(int64_t index) const { return gop_ > 1 && (index - firstSlot_) % gop_ == 0; }
    // Encodes frame (null flushes), each packet through WriteEncoded.
    TStatus EncodeFollowed(AVFrame *frame);
    // An encoder's packet: follows the repeats before it, is written, and the
    // repeats that wait for it follow.
    TStatus WriteEncoded(AVPacket *pkt);
    // The waiting repeats that no picture still in the encoder comes before.
    TStatus WriteRepeats();
    void MaybePreview(const AVFrame *frame, int64_t index);

    AVRational frameRate_{0, 1};
    std::string filterText_;
    GraphPtr graph_;
    AVFilterContext *src_ = nullptr, *sink_ = nullptr;
    TVideoConverter conv_, previewConv_;
    TFramePool convPool_, scalePool_;
    // The last converted picture, kept while the input says which rows
    // change, for the next one to start from.
    FramePtr lastConv_;
    int64_t next_ = AV_NOPTS_VALUE;  // the next free slot of the grid
    // A picture the input said changed was dropped since the last slot.
    bool missedChange_ = false;
    // An unchanged picture in an H.264 stream is a repeat, not a picture for
    // the encoder (see H264Repeats.h). The encoder's pictures start their
    // groups on the grid's slots, as they would with every picture encoded.
    TH264Repeats repeats_;
    bool repeatsOn_ = false;
    int gop_ = 0;
    int64_t firstSlot_ = 0;
    std::deque<int64_t> inEncoder_;  // slots of the pictures the encoder still holds
    std::deque<int64_t> waiting_;    // repeats' slots, each after a picture still held
    int frames_ = 0;
    TTaskControl *ctl_ = nullptr;
    int taskIndex_ = 0;
    int64_t lastPreviewMs_ = -1000000;
    TPreviewBitmap previewBmp_;
};

}  // namespace kav
