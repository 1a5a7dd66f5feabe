// The video path of a task: from the input's decoded pictures to the
// encoder. Conversion into the encoder's pixel format, the -vf filter graph,
// the constant frame rate (pictures repeated or dropped onto the encoder's
// grid) and the preview pictures.
#pragma once

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "encoder/CodecOptions.h"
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

    // Releases the filter graph (the codecs go with Reset).
    void ReleaseFilters();

private:
    TStatus HandleFrame(AVFrame *decoded) override;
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
    TStatus Emit(AVFrame *frame, int64_t index);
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
    int frames_ = 0;
    TTaskControl *ctl_ = nullptr;
    int taskIndex_ = 0;
    int64_t lastPreviewMs_ = -1000000;
    TPreviewBitmap previewBmp_;
};

}  // namespace kav
