// The work loop of a task: reader threads fill the packet queue, the worker
// hands each packet to the video or the audio path and reports progress.
#include <chrono>
#include <cstdlib>
#include <set>

extern "C" {
#include <libavutil/time.h>
}

#include "encoder/EncodeTask.h"

namespace kav {

namespace {
constexpr int64_t kQueueBytesLimit = 96 << 20;
constexpr size_t kQueueMinPackets = 4;
constexpr size_t kQueueMaxPackets = 32;
// How long the worker waits for a slow input's first packet before it
// starts on the others'.
constexpr auto kFirstPacketWait = std::chrono::seconds(2);

int64_t NowMs()
{
    return av_gettime_relative() / 1000;
}

// A device's stamps go on while the task is paused: the time paused so far
// is taken out, so that what it records after a pause follows what it
// recorded before. What it kept from before the pause lands too early and is
// dropped.
void LeavePausesOut(AVPacket *pkt, AVRational tb, int64_t pausedUs)
{
    if (pausedUs <= 0)
        return;
    const int64_t cut = av_rescale_q(pausedUs, AV_TIME_BASE_Q, tb);
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts -= cut;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts -= cut;
}
}  // namespace

TEncodeTask::~TEncodeTask()
{
    Release();
}

void TEncodeTask::ClearQueue()
{
    auto q = m_queue.Lock();
    for (TQueued &p : q->packets)
        av_packet_free(&p.pkt);
    q->packets.clear();
    q->bytes = 0;
}

void TEncodeTask::Release()
{
    ClearQueue();
    for (auto &in : m_inputs)
        in->Close();
    m_inputs.clear();
    m_video.ReleaseFilters();
    m_video.Reset();
    m_audio.Reset();
    m_output.Release();
}

void TEncodeTask::ReaderLoop(int input, TTaskControl &ctl)
{
    TInput &in = *m_inputs[input];
    const bool live = in.Live();
    std::string error;
    int64_t pausedSeen = 0;  // the paused time taken out of the last packet
    for (;;) {
        ctl.wake.Lock().Wait([&](auto &) { return ctl.stop.load() || !ctl.paused.load(); });
        if (ctl.stop)
            break;
        PacketPtr pkt = MakePacket();
        if (!pkt) {
            error = "Cannot allocate a packet";
            break;
        }
        int ret = in.Read(pkt.get());
        if (ret == AVERROR(EAGAIN)) {
            // A device that waited by itself returns at once on the next
            // call; a non-blocking one gets a short rest.
            ctl.wake.Lock().WaitFor(std::chrono::milliseconds(2), [&](auto &) { return ctl.stop.load(); });
            continue;
        }
        if (ret < 0) {
            if (ret != AVERROR_EOF)
                error = "Error reading input '" + in.name + "': " + ErrText(ret);
            break;
        }
        if (in.ctx && (in.ctx->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED)) {
            in.ctx->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
            TInputNotice notice;
            if (const AVDictionaryEntry *e = av_dict_get(in.ctx->metadata, kInputNoticeCodeKey, nullptr, 0))
                notice.Code = std::atoi(e->value);
            if (const AVDictionaryEntry *e = av_dict_get(in.ctx->metadata, kInputNoticeKey, nullptr, 0))
                notice.Text = e->value;
            // Told once: a later update for another reason does not repeat it.
            av_dict_set(&in.ctx->metadata, kInputNoticeCodeKey, nullptr, 0);
            av_dict_set(&in.ctx->metadata, kInputNoticeKey, nullptr, 0);
            if (notice.Code != 0 || !notice.Text.empty())
                m_queue.Lock()->notices.push_back(std::move(notice));
        }
        const bool wanted = (input == m_video.input && pkt->stream_index == m_video.stream) ||
                            (input == m_audio.input && pkt->stream_index == m_audio.stream);
        if (!wanted)
            continue;
        bool resumed = false;
        if (live) {
            const int64_t paused = ctl.pausedUs;
            LeavePausesOut(pkt.get(), in.ctx->streams[pkt->stream_index]->time_base, paused);
            resumed = paused != pausedSeen;
            pausedSeen = paused;
        }
        auto q = m_queue.Lock();
        // An input's first packet always gets in: the worker waits for it.
        q.Wait([&](const TPacketQueue &s) {
            return ctl.stop.load() || s.firstUs[input] == AV_NOPTS_VALUE || s.packets.size() < kQueueMinPackets ||
                   (s.packets.size() < kQueueMaxPackets && s.bytes < kQueueBytesLimit);
        });
        if (ctl.stop)
            break;
        if (q->firstUs[input] == AV_NOPTS_VALUE) {
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            q->firstUs[input] = ts != AV_NOPTS_VALUE && in.ctx
                                    ? av_rescale_q(ts, in.ctx->streams[pkt->stream_index]->time_base, AV_TIME_BASE_Q)
                                    : 0;
            --q->awaited;
        }
        q->bytes += pkt->size;
        q->packets.push_back({input, pkt.release(), resumed});
        q.NotifyAll();
    }
    auto q = m_queue.Lock();
    if (!error.empty() && q->readError.empty())
        q->readError = error;
    if (q->firstUs[input] == AV_NOPTS_VALUE)
        --q->awaited;
    --q->readersLeft;
    q.NotifyAll();
}

void TEncodeTask::MaybeProgress(TTaskControl &ctl, bool force)
{
    if (!ctl.progress)
        return;
    const int64_t now = NowMs();
    if (!force && (ctl.paused || now - m_lastProgressMs < ctl.progressIntervalMs))
        return;
    m_lastProgressMs = now;
    TProgressInfo p;
    p.TaskIndex = m_index;
    p.FrameNumber = m_video.Frames();
    p.RepeatedFrames = m_video.Repeats();
    p.CurrentDuration = m_output.DoneUs();
    p.CurrentSize = m_output.Size();
    const double secs = p.CurrentDuration / 1e6;
    if (secs > 0) {
        p.FPS = static_cast<int32_t>(p.FrameNumber / secs + 0.5);
        p.BitRate = static_cast<float>(p.CurrentSize * 8 / secs / 1000);
    }
    ctl.progress(p);
}

TStatus TEncodeTask::HandlePacket(const TQueued &q)
{
    if (q.input == m_video.input && q.pkt->stream_index == m_video.stream)
        return m_video.Decode(q.pkt);
    if (q.resumed)
        m_audio.Resumed();
    return m_audio.Decode(q.pkt);
}

TStatus TEncodeTask::Flush()
{
    // Pictures and sound the decoders still hold, then what the paths hold.
    TStatus st;
    if (m_video.Active())
        st = m_video.Decode(nullptr);
    if (st.Ok() && m_audio.Active())
        st = m_audio.Decode(nullptr);
    if (st.Ok() && m_video.Active())
        st = m_video.Finish();
    if (st.Ok() && m_audio.Active())
        st = m_audio.Finish();
    return st;
}

std::vector<std::thread> TEncodeTask::StartReaders(TTaskControl &ctl)
{
    std::set<int> used;
    if (m_video.Active())
        used.insert(m_video.input);
    if (m_audio.Active())
        used.insert(m_audio.input);
    {
        auto q = m_queue.Lock();
        q->readersLeft = q->awaited = static_cast<int>(used.size());
        q->firstUs.assign(m_inputs.size(), AV_NOPTS_VALUE);
    }
    std::vector<std::thread> readers;
    for (int i : used)
        readers.emplace_back([this, i, &ctl] { ReaderLoop(i, ctl); });
    return readers;
}

bool TEncodeTask::PopPacket(TQueued &out, bool wait, bool &inputsEnded, std::string &readError)
{
    auto q = m_queue.Lock();
    if (wait)
        q.WaitFor(std::chrono::milliseconds(50), [](const TPacketQueue &s) {
            return !s.packets.empty() || s.readersLeft == 0 || !s.readError.empty();
        });
    inputsEnded = q->readersLeft == 0;
    readError = q->readError;
    if (q->packets.empty())
        return false;
    out = q->packets.front();
    q->packets.pop_front();
    q->bytes -= out.pkt->size;
    q.NotifyAll();
    return true;
}

void TEncodeTask::AwaitFirstPackets(TTaskControl &ctl)
{
    auto q = m_queue.Lock();
    q.WaitFor(kFirstPacketWait, [&](const TPacketQueue &s) {
        return ctl.stop.load() || s.awaited == 0 || !s.readError.empty();
    });
    for (size_t i = 0; i < q->firstUs.size(); ++i)
        if (q->firstUs[i] != AV_NOPTS_VALUE)
            m_timeline.Expect(static_cast<int>(i), q->firstUs[i]);
}

TStatus TEncodeTask::ProcessQueue(TTaskControl &ctl, TStatus &readFailed)
{
    AwaitFirstPackets(ctl);
    for (;;) {
        TQueued q{-1, nullptr};
        bool ended = false;
        std::string readError;
        const bool got = PopPacket(q, true, ended, readError);
        if (!readError.empty()) {
            // An input failed: what was read is still encoded and the file
            // finished, and the task reports the failure.
            if (got)
                av_packet_free(&q.pkt);
            readFailed = {AVERROR(EIO), readError};
            ctl.stop = true;
            return 0;
        }
        if (!got) {
            if (ended)
                return 0;
            continue;
        }
        TStatus st = HandlePacket(q);
        av_packet_free(&q.pkt);
        if (st.Failed())
            return st;
        MaybeProgress(ctl, false);
        TellNotices(ctl);
        if (m_output.RanOutOfRoom() || m_output.BelowFloor(ctl.minFreeBytes)) {
            // Stopped as the stop button would, while there is room left to
            // finish the file.
            const std::string &name = m_output.Name();
            readFailed = {AVERROR(ENOSPC),
                          m_output.RanOutOfRoom()
                              ? "The disk of '" + name + "' is full: the recording was stopped"
                              : "Less than " + std::to_string((ctl.minFreeBytes + 999999) / 1000000) +
                                    " MB left on the disk of '" + name + "': the recording was stopped"};
            ctl.stop = true;
            return 0;
        }
    }
}

void TEncodeTask::TellNotices(TTaskControl &ctl)
{
    std::vector<TInputNotice> notices;
    notices.swap(m_queue.Lock()->notices);
    if (ctl.notice)
        for (const TInputNotice &notice : notices)
            ctl.notice(notice);
}

TStatus TEncodeTask::ProcessLeftovers()
{
    for (;;) {
        TQueued q{-1, nullptr};
        bool ended = false;
        std::string readError;
        if (!PopPacket(q, false, ended, readError))
            return 0;
        TStatus st = HandlePacket(q);
        av_packet_free(&q.pkt);
        if (st.Failed())
            return st;
    }
}

void TEncodeTask::StopReaders(TTaskControl &ctl, std::vector<std::thread> &readers, bool drop)
{
    if (drop)
        ctl.stop = true;
    ctl.Notify();
    m_queue.NotifyAll();
    for (std::thread &t : readers)
        t.join();
    readers.clear();
}

TTerminateInfo TEncodeTask::Run(TTaskControl &ctl)
{
    m_output.MarkRan();
    m_lastProgressMs = NowMs();
    m_timeline.Reset(m_inputs.size());
    if (m_video.Active())
        m_timeline.AlignTo(m_video.input, m_video.FramePeriodUs());
    if (m_video.Active())
        m_video.Begin(&m_output, &m_timeline);
    if (m_audio.Active())
        m_audio.Begin(&m_output, &m_timeline);
    TStatus readFailed;
    TStatus st = m_output.WriteHeader();
    std::vector<std::thread> readers;
    if (st.Ok()) {
        m_video.Prepare(ctl, m_index);
        readers = StartReaders(ctl);
        st = ProcessQueue(ctl, readFailed);
    }
    // After a failure of our own the queued packets are dropped; otherwise
    // they are encoded before the encoders are flushed.
    StopReaders(ctl, readers, st.Failed());
    if (st.Ok())
        st = ProcessLeftovers();
    if (st.Ok())
        st = Flush();
    ClearQueue();
    // The inputs close before the file is finished: the device's close
    // callback runs on this thread.
    for (auto &in : m_inputs)
        in->Close();
    st = m_output.Finish(st);
    if (st.Ok())
        MaybeProgress(ctl, true);
    // A failed read or a full disk ends the task as a failure, but the file
    // is finished.
    if (st.Ok() && readFailed.Failed()) {
        st = readFailed;
        if (!m_output.FinishNote().empty())
            st.message += "; " + m_output.FinishNote();
    }

    TTerminateInfo info;
    info.TaskIndex = m_index;
    info.Finished = st.Ok();
    info.Exception = !info.Finished;
    info.ExceptionMsg = st.message;
    info.ErrorCode = info.Exception ? st.code : 0;
    info.RescuedAs = m_output.RescuedAs();
    if (info.Exception && m_output.Exists())
        av_log(m_output.Context(), AV_LOG_ERROR, "%s\n", st.message.c_str());
    return info;
}

}  // namespace kav
