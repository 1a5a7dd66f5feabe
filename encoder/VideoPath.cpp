/*
 * Turns decoded pictures into encoder input on a grid of constant frame rate. HandleFrame converts
 * the pixel format, then passes the picture to Deliver, directly or through the filter graph.
 * Deliver chooses the grid slots and calls Emit for each one, which encodes the picture or queues
 * a repeat when nothing changed. Two queues of slots, inEncoder_ and waiting_, keep a repeat from
 * being written before the packet of a picture ahead of it. OpenEncoder comes first, then Prepare,
 * whose ctl_ is used at each Emit, then the pictures, and Finish last.
 */
#include "encoder/VideoPath.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include "encoder/ChangedRows.h"

namespace kav {

namespace {

// A picture is repeated for at most this long to fill a gap in the input.
constexpr int64_t kMaxDuplicateSeconds = 60;

}  // namespace

TStatus TVideoPath::OpenEncoder(const AVCodec *codec, const TOutputSpec &spec, TMuxedOutput &output,
                                double rateHint)
{
    enc_.reset(avcodec_alloc_context3(codec));
    if (!enc_)
        return AVERROR(ENOMEM);
    AVCodecContext *enc = enc_.get();
    enc->width = in_->codecpar->width;
    enc->height = in_->codecpar->height;
    enc->sample_aspect_ratio = in_->codecpar->sample_aspect_ratio;
    if (!spec.pixfmt.empty()) {
        enc->pix_fmt = av_get_pix_fmt(spec.pixfmt.c_str());
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            return {AVERROR(EINVAL), "Unknown pixel format requested: " + spec.pixfmt + "."};
    } else {
        enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : static_cast<AVPixelFormat>(in_->codecpar->format);
    }
    if (codec->pix_fmts) {
        bool ok = false;
        for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            ok = ok || *p == enc->pix_fmt;
        if (!ok)
            return {AVERROR(EINVAL), std::string("Incompatible pixel format '") + av_get_pix_fmt_name(enc->pix_fmt) +
                                         "' for codec '" + codec->name + "'"};
    }
    // The rate falls through four sources: the requested one, the stream's average, its
    // r_frame_rate, then the caller's hint, where 12.5 becomes 25/2. If none is usable, or the
    // result is above 1000 per second, 25 is taken.
    AVRational fr = spec.rate;
    if (fr.num <= 0)
        fr = in_->avg_frame_rate;
    if (fr.num <= 0 || fr.den <= 0)
        fr = in_->r_frame_rate;
    if ((fr.num <= 0 || fr.den <= 0) && rateHint > 0)
        fr = av_d2q(rateHint, 1001000);
    if (fr.num <= 0 || fr.den <= 0 || av_q2d(fr) > 1000)
        fr = AVRational{25, 1};
    frameRate_ = fr;
    enc->framerate = fr;
    // One tick is one frame, so a picture's pts is its slot number: at 30000/1001 the time base is
    // 1001/30000, and slot 30 stands at 1.001 s.
    enc->time_base = av_inv_q(fr);
    if (output.WantsGlobalHeader())
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    TStatus st = ApplyEncoderOptions(enc, 'v', spec);
    if (st.Failed())
        return st;
    if (enc->width <= 0 || enc->height <= 0)
        return {AVERROR(EINVAL), "The input video has no picture size"};
    // Runs after the spec's options, so that x264-params set there are merged with, and before the
    // opening, when the encoder reads them.
    st = ShareEachPicture(enc);
    if (st.Failed())
        return st;
    st = TStreamPath::OpenEncoder(codec, output, "#0:0");
    if (st.Failed())
        return st;
    out_->avg_frame_rate = fr;
    out_->r_frame_rate = fr;
    filterText_ = spec.vf;
    std::string why;
    repeatsOn_ = repeats_.Open(enc, &why);
    gop_ = enc->gop_size;
    if (repeatsOn_)
        av_log(enc, AV_LOG_VERBOSE, "Unchanged pictures are written as repeats\n");
    else
        av_log(enc, AV_LOG_VERBOSE, "Every picture is encoded: %s\n", why.c_str());
    return st;
}

// x264's threads share each picture rather than take one picture each: an
// encoder that holds pictures back would hold the repeats after them too, a
// still screen's last seconds, lost if the program dies. x264 then gives
// each picture's packet as soon as it has the picture.
TStatus TVideoPath::ShareEachPicture(AVCodecContext *enc)
{
    if (std::strcmp(enc->codec->name, "libx264") != 0)
        return 0;
    // The dictionary is a copy that is set back whole, so its other entries stay. A sliced-threads
    // entry already there, even one that turns it off, is kept. The copy is freed on success and
    // failure alike.
    AVDictionary *params = nullptr;
    int ret = av_opt_get_dict_val(enc->priv_data, "x264-params", 0, &params);
    if (ret >= 0 && !av_dict_get(params, "sliced-threads", nullptr, 0))
        ret = av_dict_set(&params, "sliced-threads", "1", 0);
    if (ret >= 0)
        ret = av_opt_set_dict_val(enc->priv_data, "x264-params", params, 0);
    av_dict_free(&params);
    if (ret < 0)
        return {ret, "Error setting the encoder's threads: " + ErrText(ret)};
    return 0;
}

// Maps the pages of the first conversion buffer before any picture comes: the
// first picture's conversion would otherwise take many times as long, and a
// capture device's frame buffer stays out meanwhile.
void TVideoPath::Prepare(TTaskControl &ctl, int taskIndex)
{
    ctl_ = &ctl;
    taskIndex_ = taskIndex;
    if (!enc_ || !in_)
        return;
    const AVCodecParameters *par = in_->codecpar;
    if (par->format < 0 || par->format == enc_->pix_fmt || par->width <= 0 || par->height <= 0)
        return;
    FramePtr f = convPool_.Get(enc_->pix_fmt, par->width, par->height);
    if (f)
        std::memset(f->buf[0]->data, 0, f->buf[0]->size);
}

void TVideoPath::ReleaseFilters()
{
    // The graph owns both filter contexts, so the pointers die with it and are cleared too.
    // HandleFrame builds a new graph when graph_ is empty.
    graph_.reset();
    src_ = sink_ = nullptr;
}

TStatus TVideoPath::InitFilters(const AVFrame *in)
{
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        return AVERROR(ENOMEM);
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", in->width,
                  in->height, in->format, in_->time_base.num, in_->time_base.den,
                  in->sample_aspect_ratio.num ? in->sample_aspect_ratio.num : 1,
                  in->sample_aspect_ratio.num ? in->sample_aspect_ratio.den : 1);
    int ret =
        avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_.get());
    if (ret < 0)
        return {ret, "Cannot create the video source of the filter graph: " + ErrText(ret)};
    ret = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       graph_.get());
    if (ret < 0)
        return {ret, "Cannot create the video sink of the filter graph: " + ErrText(ret)};
    enum AVPixelFormat fmts[] = {enc_->pix_fmt, AV_PIX_FMT_NONE};
    ret = av_opt_set_int_list(sink_, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        return ret;
    InOutPtr outputs(avfilter_inout_alloc());
    InOutPtr inputs(avfilter_inout_alloc());
    if (!outputs || !inputs)
        return AVERROR(ENOMEM);
    // The names are those of the filter text: the source's output feeds its "in", and the sink's
    // input takes its "out". They are duplicated because freeing the lists frees the names as
    // well.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // The parser takes both lists and hands back what it left unlinked.
    AVFilterInOut *unlinkedIn = inputs.release();
    AVFilterInOut *unlinkedOut = outputs.release();
    ret = avfilter_graph_parse_ptr(graph_.get(), filterText_.c_str(), &unlinkedIn, &unlinkedOut, nullptr);
    inputs.reset(unlinkedIn);
    outputs.reset(unlinkedOut);
    if (ret >= 0)
        ret = avfilter_graph_config(graph_.get(), nullptr);
    if (ret < 0)
        return {ret, "Error initializing the video filter graph '" + filterText_ + "': " + ErrText(ret)};
    return 0;
}

void TVideoPath::MaybePreview(const AVFrame *frame, int64_t index)
{
    if (!ctl_->preview || !ctl_->previewFrame || ctl_->paused)
        return;
    const int64_t now = av_gettime_relative() / 1000;
    if (now - lastPreviewMs_ < ctl_->previewIntervalMs)
        return;
    // Noted before the conversion, so that a failing one also waits out the interval and is not
    // tried again on the next picture.
    lastPreviewMs_ = now;
    TPreviewBitmap &b = previewBmp_;
    b.Width = frame->width;
    b.Height = frame->height;
    b.Stride = frame->width * 4;
    b.Pixels.resize(static_cast<size_t>(b.Stride) * b.Height);
    if (ToPreviewBgra(frame, b.Pixels.data(), b.Stride, previewConv_) < 0)
        return;
    TPreviewInfo info;
    info.TaskIndex = taskIndex_;
    info.Bitmap = &b;
    info.FrameNumber = frames_;
    info.PTS = av_rescale_q(index, enc_->time_base, AV_TIME_BASE_Q);
    ctl_->previewFrame(info);
}

TStatus TVideoPath::Emit(AVFrame *frame, int64_t index, bool same)
{
    frame->pts = index;
    // A picture may still carry the type it had in the input, which an encoder would take as a
    // request. It is cleared so that only the key slots below force a type.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    MaybePreview(frame, index);
    TStatus st;
    if (!repeatsOn_) {
        st = Encode(frame);
    } else if (same && frames_ > 0 && !KeySlot(index)) {
        waiting_.push_back(index);
        st = WriteRepeats();
    } else {
        if (frames_ == 0)
            firstSlot_ = index;
        // Repeats never fill a key slot, so each group starts with an encoded picture even on a
        // still screen. With gop_ at 250 and a first slot of 3, slots 3, 253 and 503 are forced to
        // I.
        if (KeySlot(index))
            frame->pict_type = AV_PICTURE_TYPE_I;
        inEncoder_.push_back(index);
        st = EncodeFollowed(frame);
    }
    if (st.Ok())
        ++frames_;
    return st;
}

TStatus TVideoPath::EncodeFollowed(AVFrame *frame)
{
    return output_->Encode(enc_.get(), out_, frame, 0, [this](AVPacket *pkt) { return WriteEncoded(pkt); });
}

TStatus TVideoPath::WriteEncoded(AVPacket *pkt)
{
    int ret = repeats_.Follow(pkt);
    if (ret < 0)
        return {ret, "Error numbering an encoded picture after repeated ones: " + ErrText(ret)};
    // Each packet takes the oldest slot off the queue before WriteRepeats looks at it. Left there,
    // this slot would hold back the repeats that follow its own picture.
    if (!inEncoder_.empty())
        inEncoder_.pop_front();
    TStatus st = output_->Write(enc_.get(), out_, pkt);
    if (st.Failed())
        return st;
    return WriteRepeats();
}

TStatus TVideoPath::WriteRepeats()
{
    PacketPtr pkt;
    // With slot 5 in the encoder, repeats 6 and 7 wait. Once 5 is taken off and the queue is empty
    // or starts at 8, both go out. Written earlier, they would stand before the picture they
    // repeat.
    while (!waiting_.empty() && (inEncoder_.empty() || waiting_.front() < inEncoder_.front())) {
        if (!pkt)
            pkt = MakePacket();
        if (!pkt)
            return AVERROR(ENOMEM);
        int ret = repeats_.Make(pkt.get());
        if (ret < 0)
            return {ret, "Error writing a repeated picture: " + ErrText(ret)};
        pkt->pts = pkt->dts = waiting_.front();
        pkt->duration = 1;
        waiting_.pop_front();
        TStatus st = output_->Write(enc_.get(), out_, pkt.get());
        if (st.Failed())
            return st;
    }
    return 0;
}

TStatus TVideoPath::ConvertInto(TFramePool &pool, const AVFrame *src, int width, int height, const char *doing,
                                FramePtr &out)
{
    out = pool.Get(enc_->pix_fmt, width, height);
    if (!out)
        return AVERROR(ENOMEM);
    const int ret = conv_.Convert(src, out.get());
    if (ret < 0)
        return {ret, std::string("Error ") + doing + " the picture: " + ErrText(ret)};
    return 0;
}

TStatus TVideoPath::ConvertChanged(const AVFrame *decoded, FramePtr &out)
{
    TRowSpans rows;
    // Changed rows need a kept picture of the same size to be laid on, so the first picture and
    // one after a change of size are converted whole. The kept picture is let go beforehand, so a
    // failed conversion leaves no outdated one to build on.
    if (!ChangedRowsOf(decoded, &rows) || !lastConv_ || lastConv_->width != decoded->width ||
        lastConv_->height != decoded->height) {
        lastConv_.reset();
        TStatus st = ConvertInto(convPool_, decoded, decoded->width, decoded->height, "converting", out);
        // A later picture that says what changed starts from this one.
        if (st.Ok())
            lastConv_.reset(av_frame_clone(out.get()));
        return st;
    }
    if (!rows.Empty()) {
        // Still held further down (the encoder, the filters): changed on a copy.
        if (!av_frame_is_writable(lastConv_.get())) {
            FramePtr copy = convPool_.Get(enc_->pix_fmt, decoded->width, decoded->height);
            if (!copy)
                return AVERROR(ENOMEM);
            int ret = av_frame_copy(copy.get(), lastConv_.get());
            if (ret < 0)
                return {ret, "Error copying the picture: " + ErrText(ret)};
            lastConv_ = std::move(copy);
        }
        int ret = conv_.ConvertRows(decoded, lastConv_.get(), rows);
        // The rows cannot be converted on their own here. The kept picture lacks this change, so
        // it is dropped before the whole picture is converted.
        if (ret == AVERROR(ENOSYS)) {
            lastConv_.reset();
            return ConvertInto(convPool_, decoded, decoded->width, decoded->height, "converting", out);
        }
        if (ret < 0)
            return {ret, "Error converting the picture: " + ErrText(ret)};
    }
    // This is a new reference to the same pixels, not a copy, so an unchanged picture costs no
    // conversion. While someone holds it, lastConv_ is not writable, which sends the next change
    // onto a copy.
    out.reset(av_frame_clone(lastConv_.get()));
    if (!out)
        return AVERROR(ENOMEM);
    return 0;
}

TStatus TVideoPath::Deliver(AVFrame *f, int64_t fpts, AVRational tb)
{
    // Whether the input says this picture is its previous one.
    TRowSpans rows;
    const bool unchanged = ChangedRowsOf(f, &rows) && rows.Empty();
    FramePtr scaled;
    if (f->width != enc_->width || f->height != enc_->height || f->format != enc_->pix_fmt) {
        TStatus st = ConvertInto(scalePool_, f, enc_->width, enc_->height, "scaling", scaled);
        if (st.Failed())
            return st;
        f = scaled.get();
    }
    const int64_t us = av_rescale_q(fpts, tb, AV_TIME_BASE_Q) - Origin(AV_NOPTS_VALUE);
    // Rounds to the nearest slot: at 25 frames per second a slot lasts 40000 µs, so 90000 µs (2.25
    // slots) goes to slot 2 and 110000 µs (2.75) to slot 3.
    int64_t index = av_rescale_q(us, AV_TIME_BASE_Q, enc_->time_base);
    if (next_ == AV_NOPTS_VALUE) {
        next_ = index < 0 ? 0 : index;
        TStatus st = Emit(f, next_, false);
        ++next_;
        return st;
    }
    if (index < next_) {
        // too early for the next slot: dropped
        missedChange_ = missedChange_ || !unchanged;
        return 0;
    }
    // At 30000/1001 this is 60 * 30000 / 1001 = 1798 slots past next_. Multiplying first keeps the
    // fraction of the rate. A longer gap is cut to the limit, and the next picture, if still ahead
    // of the grid, fills more of it.
    const int64_t limit = next_ + kMaxDuplicateSeconds * frameRate_.num / frameRate_.den;
    if (index > limit)
        index = limit;
    // The input compares a picture with its own previous one. If a changed picture was dropped in
    // between, the last filled slot shows something older, and a repeat of it would lose that
    // change.
    bool same = unchanged && !missedChange_;
    missedChange_ = false;
    while (next_ <= index) {
        TStatus st = Emit(f, next_, same);
        if (st.Failed())
            return st;
        // Only the first slot can hold something new. With next_ at 10 and index at 12, a changed
        // picture is encoded for 10 and repeated in 11 and 12, unless one of these is a key slot
        // or repeats are off.
        same = true;
        ++next_;
    }
    return 0;
}

TStatus TVideoPath::HandleFrame(AVFrame *decoded)
{
    int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    if (pts == AV_NOPTS_VALUE)
        pts = next_ == AV_NOPTS_VALUE ? 0 : av_rescale_q(next_, enc_->time_base, in_->time_base);
    const int64_t ptsUs = av_rescale_q(pts, in_->time_base, AV_TIME_BASE_Q);
    Origin(ptsUs);

    // Into the encoder's pixel format first, so that the filters run on the
    // smaller picture and the conversion takes the fast path.
    FramePtr conv;
    AVFrame *work = decoded;
    if (decoded->format != enc_->pix_fmt) {
        TStatus st = ConvertChanged(decoded, conv);
        if (st.Failed())
            return st;
        av_frame_copy_props(conv.get(), decoded);
        work = conv.get();
        // The source picture is no longer needed: a device's frame buffer
        // must not wait for the encoder.
        av_frame_unref(decoded);
    }
    work->pts = pts;

    if (filterText_.empty())
        return Deliver(work, pts, in_->time_base);

    if (!graph_) {
        TStatus st = InitFilters(work);
        if (st.Failed())
            return st;
    }
    int ret = av_buffersrc_add_frame_flags(src_, work, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0)
        return {ret, "Error feeding the video filter graph: " + ErrText(ret)};
    return DrainFilters();
}

TStatus TVideoPath::DrainFilters()
{
    FramePtr out = MakeFrame();
    if (!out)
        return AVERROR(ENOMEM);
    for (;;) {
        int ret = av_buffersink_get_frame(sink_, out.get());
        // One picture fed in may give none or several. EAGAIN means that the filters want more
        // input, EOF that they are flushed, and both end the drain normally.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return {ret, "Error filtering the video: " + ErrText(ret)};
        TStatus st = Deliver(out.get(), out->pts, av_buffersink_get_time_base(sink_));
        av_frame_unref(out.get());
        if (st.Failed())
            return st;
    }
}

TStatus TVideoPath::Finish()
{
    if (graph_ && src_) {
        // The frames the filters still hold.
        int ret = av_buffersrc_add_frame_flags(src_, nullptr, 0);
        if (ret < 0)
            return ret;
        TStatus st = DrainFilters();
        if (st.Failed())
            return st;
    }
    if (!repeatsOn_)
        return Encode(nullptr);
    TStatus st = EncodeFollowed(nullptr);
    if (st.Failed())
        return st;
    // The flush has sent the last packets through WriteEncoded. A slot still listed now would hold
    // back the repeats after it for good, so the queue is emptied before the rest is written.
    inEncoder_.clear();
    return WriteRepeats();
}

}  // namespace kav
