// The work loop of a task: reader threads fill a packet queue, the worker
// decodes, converts, filters, encodes and writes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "encoder/EncodeTask.h"
#include "encoder/Mp4Finish.h"

#include <cstdlib>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

namespace kav {

namespace {
constexpr int64_t kQueueBytesLimit = 96 << 20;
constexpr size_t kQueueMinPackets = 4;
constexpr size_t kQueueMaxPackets = 32;
constexpr int64_t kMaxDuplicateSeconds = 60;

int64_t NowMs()
{
    return av_gettime_relative() / 1000;
}
}  // namespace

TEncodeTask::~TEncodeTask()
{
    Release();
}

int TEncodeTask::AddInput(const std::string &name, const std::string &options, std::string &err)
{
    if (m_out) {
        err = "Inputs must be added before the output is set";
        return AVERROR(EINVAL);
    }
    auto in = std::make_unique<TInput>();
    int ret = in->Open(name, options, err);
    if (ret < 0)
        return ret;
    m_inputs.push_back(std::move(in));
    return static_cast<int>(m_inputs.size()) - 1;
}

void TEncodeTask::ClearQueue()
{
    std::lock_guard<std::mutex> lock(m_qMutex);
    for (TQueued &q : m_q.packets)
        av_packet_free(&q.pkt);
    m_q.packets.clear();
    m_q.bytes = 0;
}

void TEncodeTask::Release()
{
    ClearQueue();
    for (auto &in : m_inputs)
        in->Close();
    m_inputs.clear();
    m_graph.reset();
    m_src = m_sink = nullptr;
    m_vEnc.reset();
    m_aEnc.reset();
    m_vDec.reset();
    m_aDec.reset();
    if (m_out) {
        CloseFile();
        avformat_free_context(m_out);
        m_out = nullptr;
        if (!m_outRan && !m_outName.empty())
            std::remove(m_outName.c_str());
    }
}

void TEncodeTask::ReaderLoop(int input, TTaskControl &ctl)
{
    TInput &in = *m_inputs[input];
    std::string error;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(ctl.wakeMutex);
            ctl.wake.wait(lock, [&] { return ctl.stop.load() || !ctl.paused.load(); });
        }
        if (ctl.stop)
            break;
        AVPacket *pkt = av_packet_alloc();
        if (!pkt) {
            error = "Cannot allocate a packet";
            break;
        }
        int ret = in.Read(pkt);
        if (ret == AVERROR(EAGAIN)) {
            av_packet_free(&pkt);
            // A device that waited by itself returns at once on the next
            // call; a non-blocking one gets a short rest.
            std::unique_lock<std::mutex> lock(ctl.wakeMutex);
            ctl.wake.wait_for(lock, std::chrono::milliseconds(2), [&] { return ctl.stop.load(); });
            continue;
        }
        if (ret < 0) {
            av_packet_free(&pkt);
            if (ret != AVERROR_EOF)
                error = "Error reading input '" + in.name + "': " + ErrText(ret);
            break;
        }
        if (in.ctx && (in.ctx->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED)) {
            in.ctx->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
            if (const AVDictionaryEntry *e = av_dict_get(in.ctx->metadata, kInputNoticeKey, nullptr, 0)) {
                std::lock_guard<std::mutex> lock(m_qMutex);
                m_q.notices.push_back(e->value);
            }
        }
        const bool wanted = (input == m_vIn && pkt->stream_index == m_vSt) ||
                            (input == m_aIn && pkt->stream_index == m_aSt);
        if (!wanted) {
            av_packet_free(&pkt);
            continue;
        }
        std::unique_lock<std::mutex> lock(m_qMutex);
        m_qCv.wait(lock, [&] {
            return ctl.stop.load() || m_q.packets.size() < kQueueMinPackets ||
                   (m_q.packets.size() < kQueueMaxPackets && m_q.bytes < kQueueBytesLimit);
        });
        if (ctl.stop) {
            lock.unlock();
            av_packet_free(&pkt);
            break;
        }
        m_q.bytes += pkt->size;
        m_q.packets.push_back({input, pkt});
        m_qCv.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_qMutex);
    if (!error.empty() && m_q.readError.empty())
        m_q.readError = error;
    --m_q.readersLeft;
    m_qCv.notify_all();
}

int TEncodeTask::InitFilters(const AVFrame *in)
{
    m_graph.reset(avfilter_graph_alloc());
    if (!m_graph)
        return AVERROR(ENOMEM);
    AVStream *st = m_inputs[m_vIn]->ctx->streams[m_vSt];
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", in->width,
                  in->height, in->format, st->time_base.num, st->time_base.den,
                  in->sample_aspect_ratio.num ? in->sample_aspect_ratio.num : 1,
                  in->sample_aspect_ratio.num ? in->sample_aspect_ratio.den : 1);
    int ret = avfilter_graph_create_filter(&m_src, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                           m_graph.get());
    if (ret < 0) {
        m_error = "Cannot create the video source of the filter graph: " + ErrText(ret);
        return ret;
    }
    ret = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       m_graph.get());
    if (ret < 0) {
        m_error = "Cannot create the video sink of the filter graph: " + ErrText(ret);
        return ret;
    }
    enum AVPixelFormat fmts[] = {m_vEnc->pix_fmt, AV_PIX_FMT_NONE};
    ret = av_opt_set_int_list(m_sink, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (ret < 0)
        return ret;
    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        return AVERROR(ENOMEM);
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = m_src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_sink;
    ret = avfilter_graph_parse_ptr(m_graph.get(), m_filterText.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (ret >= 0)
        ret = avfilter_graph_config(m_graph.get(), nullptr);
    if (ret < 0) {
        m_error = "Error initializing the video filter graph '" + m_filterText + "': " + ErrText(ret);
        return ret;
    }
    return 0;
}

void TEncodeTask::MaybePreview(const AVFrame *frame, int64_t index, TTaskControl &ctl)
{
    if (!ctl.preview || !ctl.previewFrame || ctl.paused)
        return;
    int64_t now = NowMs();
    if (now - m_lastPreviewMs < ctl.previewIntervalMs)
        return;
    m_lastPreviewMs = now;
    TPreviewBitmap &b = m_previewBmp;
    b.Width = frame->width;
    b.Height = frame->height;
    b.Stride = frame->width * 4;
    b.Pixels.resize(static_cast<size_t>(b.Stride) * b.Height);
    if (ToPreviewBgra(frame, b.Pixels.data(), b.Stride, m_previewConv) < 0)
        return;
    TPreviewInfo info;
    info.TaskIndex = m_index;
    info.Bitmap = &b;
    info.FrameNumber = m_frames;
    info.PTS = av_rescale_q(index, m_vEnc->time_base, AV_TIME_BASE_Q);
    ctl.previewFrame(info);
}

void TEncodeTask::MaybeProgress(TTaskControl &ctl, bool force)
{
    if (!ctl.progress)
        return;
    int64_t now = NowMs();
    if (!force && (ctl.paused || now - m_lastProgressMs < ctl.progressIntervalMs))
        return;
    m_lastProgressMs = now;
    TProgressInfo p;
    p.TaskIndex = m_index;
    p.FrameNumber = m_frames;
    p.CurrentDuration = m_doneUs;
    p.CurrentSize = m_out && m_out->pb ? avio_tell(m_out->pb) : 0;
    double secs = m_doneUs / 1e6;
    if (secs > 0) {
        p.FPS = static_cast<int32_t>(m_frames / secs + 0.5);
        p.BitRate = static_cast<float>(p.CurrentSize * 8 / secs / 1000);
    }
    ctl.progress(p);
}

int TEncodeTask::Encode(AVCodecContext *enc, AVStream *st, AVFrame *frame)
{
    int ret = avcodec_send_frame(enc, frame);
    if (ret < 0 && ret != AVERROR_EOF) {
        m_error = std::string("Error sending a frame to the encoder ") + enc->codec->name + ": " + ErrText(ret);
        return ret;
    }
    PacketPtr pkt = MakePacket();
    if (!pkt)
        return AVERROR(ENOMEM);
    for (;;) {
        ret = avcodec_receive_packet(enc, pkt.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0) {
            m_error = std::string("Error encoding with ") + enc->codec->name + ": " + ErrText(ret);
            return ret;
        }
        if (enc == m_aEnc.get() && m_alignPriming) {
            // The container cannot hold a start offset: the priming samples
            // are counted from zero and the sound was advanced by as many
            // samples (see HandleAudioFrame), so both line up again.
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += enc->initial_padding;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += enc->initial_padding;
        }
        pkt->stream_index = st->index;
        av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
        int64_t end = pkt->pts != AV_NOPTS_VALUE ? pkt->pts + pkt->duration : AV_NOPTS_VALUE;
        if (end != AV_NOPTS_VALUE) {
            int64_t us = av_rescale_q(end, st->time_base, AV_TIME_BASE_Q);
            if (us > m_doneUs)
                m_doneUs = us;
        }
        ret = av_interleaved_write_frame(m_out, pkt.get());
        if (ret < 0) {
            m_error = "Error writing the output file '" + m_outName + "': " + ErrText(ret);
            return ret;
        }
    }
}

int TEncodeTask::EmitVideo(AVFrame *frame, int64_t index, TTaskControl &ctl)
{
    frame->pts = index;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    MaybePreview(frame, index, ctl);
    int ret = Encode(m_vEnc.get(), m_vOut, frame);
    if (ret >= 0)
        ++m_frames;
    return ret;
}

int TEncodeTask::DeliverVideo(AVFrame *f, int64_t fpts, AVRational tb, TTaskControl &ctl)
{
    FramePtr scaled;
    if (f->width != m_vEnc->width || f->height != m_vEnc->height || f->format != m_vEnc->pix_fmt) {
        scaled = m_scalePool.Get(m_vEnc->pix_fmt, m_vEnc->width, m_vEnc->height);
        if (!scaled)
            return AVERROR(ENOMEM);
        int ret = m_conv.Convert(f, scaled.get());
        if (ret < 0) {
            m_error = "Error scaling the picture: " + ErrText(ret);
            return ret;
        }
        f = scaled.get();
    }
    int64_t us = av_rescale_q(fpts, tb, AV_TIME_BASE_Q) - m_originUs[m_vIn];
    int64_t index = av_rescale_q(us, AV_TIME_BASE_Q, m_vEnc->time_base);
    if (m_nextVideo == AV_NOPTS_VALUE) {
        m_nextVideo = index < 0 ? 0 : index;
        int ret = EmitVideo(f, m_nextVideo, ctl);
        ++m_nextVideo;
        return ret;
    }
    if (index < m_nextVideo)
        return 0;  // too early for the next slot: dropped
    int64_t limit = m_nextVideo + kMaxDuplicateSeconds * m_frameRate.num / m_frameRate.den;
    if (index > limit)
        index = limit;
    while (m_nextVideo <= index) {
        int ret = EmitVideo(f, m_nextVideo, ctl);
        if (ret < 0)
            return ret;
        ++m_nextVideo;
    }
    return 0;
}

int TEncodeTask::HandleVideoFrame(AVFrame *decoded, TTaskControl &ctl)
{
    AVStream *st = m_inputs[m_vIn]->ctx->streams[m_vSt];
    int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    if (pts == AV_NOPTS_VALUE) {
        pts = m_nextVideo == AV_NOPTS_VALUE ? 0
                                            : av_rescale_q(m_nextVideo, m_vEnc->time_base, st->time_base);
    }
    int64_t ptsUs = av_rescale_q(pts, st->time_base, AV_TIME_BASE_Q);
    Origin(m_vIn, ptsUs);

    // Into the encoder's pixel format first, so that the filters run on the
    // smaller picture and the conversion takes the fast path.
    FramePtr conv;
    AVFrame *work = decoded;
    if (decoded->format != m_vEnc->pix_fmt) {
        conv = m_convPool.Get(m_vEnc->pix_fmt, decoded->width, decoded->height);
        if (!conv)
            return AVERROR(ENOMEM);
        int ret = m_conv.Convert(decoded, conv.get());
        if (ret < 0) {
            m_error = "Error converting the picture: " + ErrText(ret);
            return ret;
        }
        av_frame_copy_props(conv.get(), decoded);
        work = conv.get();
        // The source picture is no longer needed: a device's frame buffer
        // must not wait for the encoder.
        av_frame_unref(decoded);
    }
    work->pts = pts;

    if (m_filterText.empty())
        return DeliverVideo(work, pts, st->time_base, ctl);

    if (!m_graph) {
        int ret = InitFilters(work);
        if (ret < 0)
            return ret;
    }
    int ret = av_buffersrc_add_frame_flags(m_src, work, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) {
        m_error = "Error feeding the video filter graph: " + ErrText(ret);
        return ret;
    }
    return DrainFilters(ctl);
}

int TEncodeTask::DrainFilters(TTaskControl &ctl)
{
    int ret = 0;
    FramePtr out = MakeFrame();
    if (!out)
        return AVERROR(ENOMEM);
    for (;;) {
        ret = av_buffersink_get_frame(m_sink, out.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0) {
            m_error = "Error filtering the video: " + ErrText(ret);
            return ret;
        }
        ret = DeliverVideo(out.get(), out->pts, av_buffersink_get_time_base(m_sink), ctl);
        av_frame_unref(out.get());
        if (ret < 0)
            return ret;
    }
}

int64_t TEncodeTask::Origin(int input, int64_t firstUs)
{
    // Timestamps this close to another input's start are taken to come from
    // the same clock.
    constexpr int64_t kSameClockUs = 10000000;
    int64_t &origin = m_originUs[input];
    if (origin == AV_NOPTS_VALUE) {
        const bool shared = m_firstOriginUs != AV_NOPTS_VALUE && std::llabs(firstUs - m_firstOriginUs) < kSameClockUs;
        origin = shared ? m_firstOriginUs : firstUs;
        if (m_firstOriginUs == AV_NOPTS_VALUE)
            m_firstOriginUs = origin;
    }
    return origin;
}

int TEncodeTask::HandleAudioFrame(AVFrame *decoded)
{
    AVCodecContext *enc = m_aEnc.get();
    if (!m_swr) {
        SwrContext *swr = nullptr;
        int ret = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &decoded->ch_layout,
                                      static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr);
        // Resampling even at one rate: the sound is stretched a little to
        // follow the device's clock (see TSoundPlacer).
        if (ret >= 0)
            ret = av_opt_set_int(swr, "flags", SWR_FLAG_RESAMPLE, 0);
        if (ret >= 0)
            ret = swr_init(swr);
        if (ret < 0) {
            swr_free(&swr);
            m_error = "Cannot set up the sound resampler: " + ErrText(ret);
            return ret;
        }
        m_swr.reset(swr);
        // The program's own devices stamp each buffer exactly; FFmpeg's
        // sound inputs do not (5.1's pulse input stamps 50 ms packets 100 ms
        // apart), so their sound follows its first piece sample by sample.
        m_placer = std::make_unique<TSoundPlacer>(decoded->sample_rate, enc->sample_rate,
                                                  m_inputs[m_aIn]->custom != nullptr);
        m_fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 4096));
        if (!m_fifo)
            return AVERROR(ENOMEM);
    }
    AVStream *st = m_inputs[m_aIn]->ctx->streams[m_aSt];
    const int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    if (pts != AV_NOPTS_VALUE || !m_audioPlaced) {
        // Where the sound belongs on the output's timeline. The encoder's
        // priming is taken out here when the container cannot hold it (see
        // Encode).
        const int64_t us = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, st->time_base, AV_TIME_BASE_Q);
        int64_t target = us - Origin(m_aIn, us);
        if (m_alignPriming)
            target -= av_rescale(enc->initial_padding, AV_TIME_BASE, enc->sample_rate);
        int ret = m_placer->Place(m_swr.get(), m_audioWritten, target, decoded->nb_samples);
        if (ret < 0) {
            m_error = "Error placing the sound: " + ErrText(ret);
            return ret;
        }
        m_audioPlaced = true;
    }
    int ret = Resample(const_cast<const uint8_t **>(decoded->extended_data), decoded->nb_samples);
    return ret < 0 ? ret : DrainAudioFifo(false);
}

int TEncodeTask::Resample(const uint8_t **in, int count)
{
    AVCodecContext *enc = m_aEnc.get();
    int outCount = swr_get_out_samples(m_swr.get(), count);
    if (outCount <= 0)
        return 0;
    FramePtr res = MakeFrame();
    if (!res)
        return AVERROR(ENOMEM);
    res->format = enc->sample_fmt;
    res->nb_samples = outCount;
    av_channel_layout_copy(&res->ch_layout, &enc->ch_layout);
    int ret = av_frame_get_buffer(res.get(), 0);
    if (ret < 0)
        return ret;
    int got = swr_convert(m_swr.get(), res->extended_data, res->nb_samples, in, count);
    if (got < 0) {
        m_error = "Error resampling the sound: " + ErrText(got);
        return got;
    }
    if (got > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(res->extended_data), got) < got)
        return AVERROR(ENOMEM);
    m_audioWritten += got;
    return 0;
}

int TEncodeTask::DrainAudioFifo(bool flush)
{
    if (!m_fifo)
        return 0;
    AVCodecContext *enc = m_aEnc.get();
    const bool variable = enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    const int frameSize = enc->frame_size > 0 && !variable ? enc->frame_size : 1024;
    for (;;) {
        int avail = av_audio_fifo_size(m_fifo.get());
        if (avail <= 0 || (avail < frameSize && !flush))
            return 0;
        int take = std::min(avail, frameSize);
        FramePtr f = MakeFrame();
        if (!f)
            return AVERROR(ENOMEM);
        f->format = enc->sample_fmt;
        f->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
        // The last frame is padded with silence where the encoder needs whole
        // frames.
        const bool pad = take < frameSize && enc->frame_size > 0 && !variable &&
                         !(enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        f->nb_samples = pad ? frameSize : take;
        int ret = av_frame_get_buffer(f.get(), 0);
        if (ret < 0)
            return ret;
        if (pad)
            av_samples_set_silence(f->extended_data, 0, frameSize, enc->ch_layout.nb_channels, enc->sample_fmt);
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(f->extended_data), take) < take)
            return AVERROR(EIO);
        f->pts = m_nextAudio;
        m_nextAudio += f->nb_samples;
        ret = Encode(enc, m_aOut, f.get());
        if (ret < 0)
            return ret;
    }
}

int TEncodeTask::HandlePacket(int input, AVPacket *pkt, TTaskControl &ctl)
{
    const bool video = input == m_vIn && pkt->stream_index == m_vSt;
    return Decode(video ? m_vDec.get() : m_aDec.get(), pkt, video, ctl);
}

int TEncodeTask::Decode(AVCodecContext *dec, AVPacket *pkt, bool video, TTaskControl &ctl)
{
    int ret = avcodec_send_packet(dec, pkt);
    // The decoder keeps what it needs; the input's buffer (a grabbed screen
    // from a device's small pool) goes back as early as possible.
    if (pkt)
        av_packet_unref(pkt);
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        // A damaged packet is skipped, as ffmpeg does.
        av_log(dec, AV_LOG_WARNING, "Error decoding a packet: %s\n", ErrText(ret).c_str());
        return 0;
    }
    FramePtr frame = MakeFrame();
    if (!frame)
        return AVERROR(ENOMEM);
    for (;;) {
        ret = avcodec_receive_frame(dec, frame.get());
        if (ret < 0)
            return 0;  // EAGAIN, end of stream, or a frame that did not decode
        ret = video ? HandleVideoFrame(frame.get(), ctl) : HandleAudioFrame(frame.get());
        av_frame_unref(frame.get());
        if (ret < 0)
            return ret;
    }
}

int TEncodeTask::Flush(TTaskControl &ctl)
{
    // Pictures and sound the decoders still hold.
    if (m_vDec) {
        int ret = Decode(m_vDec.get(), nullptr, true, ctl);
        if (ret < 0)
            return ret;
    }
    if (m_aDec) {
        int ret = Decode(m_aDec.get(), nullptr, false, ctl);
        if (ret < 0)
            return ret;
    }
    if (m_vEnc) {
        int ret = 0;
        if (m_graph && m_src) {
            // The frames the filters still hold.
            ret = av_buffersrc_add_frame_flags(m_src, nullptr, 0);
            if (ret >= 0)
                ret = DrainFilters(ctl);
            if (ret < 0)
                return ret;
        }
        ret = Encode(m_vEnc.get(), m_vOut, nullptr);
        if (ret < 0)
            return ret;
    }
    if (m_aEnc) {
        // What the resampler still holds, then the last, short frame.
        int ret = m_swr ? Resample(nullptr, 0) : 0;
        if (ret >= 0)
            ret = DrainAudioFifo(true);
        if (ret >= 0)
            ret = Encode(m_aEnc.get(), m_aOut, nullptr);
        if (ret < 0)
            return ret;
    }
    return 0;
}

int TEncodeTask::WriteHeader()
{
    if (!m_out) {
        m_error = "The task has no output";
        return AVERROR(EINVAL);
    }
    int ret = avformat_write_header(m_out, nullptr);
    if (ret < 0) {
        m_error = "Could not write header for output file '" + m_outName + "': " + ErrText(ret);
        return ret;
    }
    m_outHeaderWritten = true;
    return 0;
}

// Maps the pages of the first conversion buffer before any picture comes: the
// first picture's conversion would otherwise take many times as long, and a
// capture device's frame buffer stays out meanwhile.
void TEncodeTask::PrepareConversion()
{
    if (!m_vEnc || m_vIn < 0)
        return;
    const AVCodecParameters *par = m_inputs[m_vIn]->ctx->streams[m_vSt]->codecpar;
    if (par->format < 0 || par->format == m_vEnc->pix_fmt || par->width <= 0 || par->height <= 0)
        return;
    FramePtr f = m_convPool.Get(m_vEnc->pix_fmt, par->width, par->height);
    if (f)
        std::memset(f->buf[0]->data, 0, f->buf[0]->size);
}

std::vector<std::thread> TEncodeTask::StartReaders(TTaskControl &ctl)
{
    std::set<int> used;
    if (m_vIn >= 0)
        used.insert(m_vIn);
    if (m_aIn >= 0)
        used.insert(m_aIn);
    m_q.readersLeft = static_cast<int>(used.size());
    std::vector<std::thread> readers;
    for (int i : used)
        readers.emplace_back([this, i, &ctl] { ReaderLoop(i, ctl); });
    return readers;
}

bool TEncodeTask::PopPacket(TQueued &q, bool wait, bool &inputsEnded)
{
    std::unique_lock<std::mutex> lock(m_qMutex);
    if (wait)
        m_qCv.wait_for(lock, std::chrono::milliseconds(50), [&] {
            return !m_q.packets.empty() || m_q.readersLeft == 0 || !m_q.readError.empty();
        });
    inputsEnded = m_q.readersLeft == 0;
    if (!m_q.readError.empty() && m_error.empty())
        m_error = m_q.readError;
    if (m_q.packets.empty())
        return false;
    q = m_q.packets.front();
    m_q.packets.pop_front();
    m_q.bytes -= q.pkt->size;
    m_qCv.notify_all();
    return true;
}

int TEncodeTask::ProcessQueue(TTaskControl &ctl, bool &endedEarly)
{
    for (;;) {
        TQueued q{-1, nullptr};
        bool ended = false;
        const bool got = PopPacket(q, true, ended);
        if (!m_error.empty()) {
            // An input failed: what was read is still encoded and the file
            // finished, and the task reports the failure.
            if (got)
                av_packet_free(&q.pkt);
            endedEarly = true;
            ctl.stop = true;
            return 0;
        }
        if (!got) {
            if (ended)
                return 0;
            continue;
        }
        int ret = HandlePacket(q.input, q.pkt, ctl);
        av_packet_free(&q.pkt);
        if (ret < 0)
            return ret;
        MaybeProgress(ctl, false);
        TellNotices(ctl);
        if (m_file.RanOutOfRoom() || m_file.BelowFloor(ctl.minFreeBytes)) {
            // Stopped as the stop button would, while there is room left to
            // finish the file.
            m_error = m_file.RanOutOfRoom()
                          ? "The disk of '" + m_outName + "' is full: the recording was stopped"
                          : "Less than " + std::to_string((ctl.minFreeBytes + 999999) / 1000000) +
                                " MB left on the disk of '" + m_outName + "': the recording was stopped";
            endedEarly = true;
            ctl.stop = true;
            return 0;
        }
    }
}

void TEncodeTask::TellNotices(TTaskControl &ctl)
{
    std::vector<std::string> notices;
    {
        std::lock_guard<std::mutex> lock(m_qMutex);
        notices.swap(m_q.notices);
    }
    if (ctl.notice)
        for (const std::string &text : notices)
            ctl.notice(text);
}

int TEncodeTask::ProcessLeftovers(TTaskControl &ctl)
{
    for (;;) {
        TQueued q{-1, nullptr};
        bool ended = false;
        if (!PopPacket(q, false, ended))
            return 0;
        int ret = HandlePacket(q.input, q.pkt, ctl);
        av_packet_free(&q.pkt);
        if (ret < 0)
            return ret;
    }
}

void TEncodeTask::StopReaders(TTaskControl &ctl, std::vector<std::thread> &readers, bool drop)
{
    if (drop)
        ctl.stop = true;
    ctl.Notify();
    {
        std::lock_guard<std::mutex> lock(m_qMutex);
        m_qCv.notify_all();
    }
    for (std::thread &t : readers)
        t.join();
    readers.clear();
}

int TEncodeTask::FinishOutput(int ret)
{
    if (m_outHeaderWritten) {
        int r = av_write_trailer(m_out);
        if (r < 0 && ret >= 0) {
            ret = r;
            m_error = "Error writing the trailer of '" + m_outName + "': " + ErrText(r);
        }
        m_outHeaderWritten = false;
    }
    if (m_out) {
        int r = CloseFile();
        if (r < 0 && ret >= 0) {
            ret = r;
            m_error = "Error writing the output file '" + m_outName + "': " + ErrText(r);
        }
    }
    if (ret >= 0 && m_fragmentedMp4) {
        // Without re-encoding; the fragments stay when that cannot be done
        // (too little room): a playable file all the same.
        std::string err;
        if (RewriteAsRegularMp4(m_outName, 0, err) < 0) {
            av_log(m_out, AV_LOG_WARNING, "%s\n", err.c_str());
            if (!m_error.empty())
                m_error += "; " + err;
        }
    }
    return ret;
}

int TEncodeTask::CloseFile()
{
    if (m_out)
        m_out->pb = nullptr;
    return m_file.Close();
}

TTerminateInfo TEncodeTask::Run(TTaskControl &ctl)
{
    m_outRan = true;
    m_lastProgressMs = NowMs();
    m_originUs.assign(m_inputs.size(), AV_NOPTS_VALUE);
    m_firstOriginUs = AV_NOPTS_VALUE;
    // An input failed or the disk is nearly full: the file is finished as
    // after a stop, and the task reports why it ended.
    bool endedEarly = false;
    int ret = WriteHeader();
    std::vector<std::thread> readers;
    if (ret >= 0) {
        PrepareConversion();
        readers = StartReaders(ctl);
        ret = ProcessQueue(ctl, endedEarly);
    }
    // After a failure of our own the queued packets are dropped; otherwise
    // they are encoded before the encoders are flushed.
    StopReaders(ctl, readers, ret < 0);
    if (ret >= 0)
        ret = ProcessLeftovers(ctl);
    if (ret >= 0)
        ret = Flush(ctl);
    ClearQueue();
    // The inputs close before the file is finished: the device's close
    // callback runs on this thread.
    for (auto &in : m_inputs)
        in->Close();
    ret = FinishOutput(ret);
    if (ret >= 0)
        MaybeProgress(ctl, true);

    TTerminateInfo info;
    info.TaskIndex = m_index;
    info.Finished = ret >= 0 && !endedEarly;
    info.Exception = !info.Finished;
    info.ExceptionMsg = m_error;
    if (info.Exception && m_out)
        av_log(m_out, AV_LOG_ERROR, "%s\n", m_error.c_str());
    return info;
}

}  // namespace kav
