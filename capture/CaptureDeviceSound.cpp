// The sound side of the capture device: the sound options, the sound input
// with its four buffers, the audio stream, and the callback that turns each
// filled buffer into an audio packet on the device's queue.
#include "capture/CaptureDeviceSound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
}

#include "capture/CaptureDeviceContext.h"
#include "capture/CaptureNotices.h"
#include "capture/SoundLevel.h"
#include "capture/SoundMix.h"

namespace {

struct AvFreeDeleter {
    void operator()(uint8_t *p) const { av_free(p); }
};

// How long, in picture time, an input open again may take to bring its first
// sound before silence goes on filling its place.
constexpr int64_t kReopenedWaitUs = 1000000;

}  // namespace

// Where the sound input stands in a recording that outlives its loss.
enum class TWaveState {
    Live,      // recording
    Lost,      // away: silence keeps pace with the picture (or the clock) while it is looked for
    Reopened,  // open again: its first sound closes the gap
};

// One open sound input of a context: the device, its format and the four
// buffers it fills in turn. Its callbacks get it as their instance.
struct TWaveInput {
    Tgdi_capture *ctx = nullptr;
    // Its place among the context's inputs: 0 the one the input name
    // names, 1 the one mixed in.
    int index = 0;
    PulseWaveIn device;
    WaveInFormat format;
    WaveInHeader headers[kWaveBufferCount];
    std::unique_ptr<uint8_t, AvFreeDeleter> buffers[kWaveBufferCount];
    // The buffer handed to the device next.
    int bufIdx = 0;
    // False from the device's end (the server or the source went away) until
    // it is open again: no buffer is handed to it, and what it gives back is
    // dropped.
    std::atomic<bool> handleValid{false};
    // The server name of the source recorded from, to open it again after a
    // loss. Set by the open.
    std::string sourceName;
    // Guarded by the queue's lock: the input's state, and whether the sound
    // came back without the reader having told it yet.
    TWaveState state = TWaveState::Live;
    bool backUntold = false;
    // The loss was reported (fill_lost_sound); reader thread.
    bool lossReported = false;
    // Where the sound outlives a loss: the thread that opens the source
    // again, and what it is asked to do.
    struct Reopen {
        bool wanted = false;
        bool ending = false;
    };
    TGuarded<Reopen> reopen;
    std::thread reopener;
    // The frames a buffer keeps, joined, on their way into the mix; sound
    // thread.
    std::vector<int16_t> joined;
};

// The sound inputs of one context, reached through its WaveHandle: one, or
// two mixed into the one audio stream.
struct TWaveSet {
    std::vector<std::unique_ptr<TWaveInput>> inputs;
    // Guarded by the queue's lock: the mix of two inputs (null for one), and
    // the end of the last sound packet queued (in the packets' microseconds).
    std::unique_ptr<TSoundMix> mix;
    int64_t queuedEndUs = 0;
    std::vector<int16_t> mixed;
};

namespace {

TWaveSet *SetOf(Tgdi_capture *ctx)
{
    return static_cast<TWaveSet *>(ctx->WaveHandle);
}

void LogWaveError(Tgdi_capture *ctx, int code)
{
    av_log(ctx->s, AV_LOG_ERROR, "%s\n", wave_error_text(code).c_str());
}

// Ends the device with err after a failure of the sound side.
void FailWave(Tgdi_capture *ctx, int err)
{
    StoreFlag(ctx->error, err);
    StoreFlag(ctx->Stoped, 1);
}

// The sound input went away (its server or its source). Beside a picture
// (wave_outlives_loss) the recording goes on, silence fills the input's place
// (in a mix: the other input goes on) and the source is looked for again;
// otherwise the recording ends as at the end of a file, so it stays playable.
void LoseWave(TWaveInput *w)
{
    Tgdi_capture *ctx = w->ctx;
    w->handleValid = false;
    if (wave_outlives_loss(ctx)) {
        bool first = false;
        {
            TPacketQueue::Access q = ctx->queue->Lock();
            first = w->state != TWaveState::Lost;
            w->state = TWaveState::Lost;
            if (TSoundMix *mix = SetOf(ctx)->mix.get())
                mix->SetPresent(w->index, false, capture_now(ctx));
        }
        if (first) {
            if (SetOf(ctx)->mix)
                av_log(ctx->s, AV_LOG_WARNING, "The sound input \"%s\" closed, the mix goes on without it.\n",
                       w->sourceName.c_str());
            else
                av_log(ctx->s, AV_LOG_WARNING, "waveIn device closed, the recording goes on with silence.\n");
            TGuarded<TWaveInput::Reopen>::Access r = w->reopen.Lock();
            r->wanted = true;
            r.NotifyAll();
        }
        return;
    }
    StoreFlag(ctx->Stoped, 1);
    av_log(ctx->s, AV_LOG_INFO, "waveIn device closed.\n");
}

// Sample frames [first, end) of a buffer.
using FrameRange = std::pair<int64_t, int64_t>;

// With the queue locked: queues `frames` of silence after the last sound
// packet (in a mix, the mix goes on after it). False when an allocation
// failed.
bool QueueSilence(Tgdi_capture *ctx, TPacketQueue::Access &q, int64_t frames)
{
    TWaveSet *set = SetOf(ctx);
    const int align = wave_block_align(ctx);
    kav::PacketPtr pkt = kav::MakePacket();
    if (!pkt || av_new_packet(pkt.get(), int(frames * align)) < 0)
        return false;
    // Unsigned 8-bit sound is silent at its middle value.
    std::memset(pkt->data, ctx->sample_format == 8 ? 0x80 : 0, size_t(frames * align));
    pkt->stream_index = ctx->wave_st_idx;
    pkt->pts = set->queuedEndUs;
    TPacketQueue::Append(q, std::move(pkt));
    if (set->mix) {
        set->mix->SkipTo(set->mix->Position() + frames);
        set->queuedEndUs = av_rescale(set->mix->Position(), 1000000, ctx->sample_rate);
    } else {
        set->queuedEndUs += frames * 1000000 / ctx->sample_rate;
    }
    return true;
}

// With the queue locked, for the first sound since the input came back
// (stamped pts, the frames `keep`): silence fills the gap up to it, or the
// part of it that the silence already covers is left out, so that the sound
// goes on sample by sample at its place. Returns the packet's new stamp.
int64_t CloseSoundGap(Tgdi_capture *ctx, TPacketQueue::Access &q, std::vector<FrameRange> &keep, int64_t pts)
{
    const int64_t queuedEndUs = SetOf(ctx)->queuedEndUs;
    const int64_t rate = ctx->sample_rate;
    if (pts > queuedEndUs) {
        QueueSilence(ctx, q, (pts - queuedEndUs) * rate / 1000000);
        return pts;
    }
    int64_t skip = ((queuedEndUs - pts) * rate + 999999) / 1000000;
    const int64_t skipped = skip;
    while (skip > 0 && !keep.empty()) {
        FrameRange &r = keep.front();
        const int64_t n = std::min(skip, r.second - r.first);
        r.first += n;
        skip -= n;
        if (r.first == r.second)
            keep.erase(keep.begin());
    }
    return pts + skipped * 1000000 / rate;
}

int64_t KeptFrames(const std::vector<FrameRange> &keep)
{
    int64_t frames = 0;
    for (const FrameRange &r : keep)
        frames += r.second - r.first;
    return frames;
}

// Copies the kept frames of the filled buffer, joined, to out.
void JoinFrames(const WaveInHeader *hdr, const std::vector<FrameRange> &keep, int align, uint8_t *out)
{
    for (const FrameRange &r : keep) {
        const size_t bytes = size_t(r.second - r.first) * size_t(align);
        std::memcpy(out, hdr->data + r.first * align, bytes);
        out += bytes;
    }
}

// With the queue locked: queues what the mix has ready. False when an
// allocation failed (then the device is stopped).
bool QueueMixed(Tgdi_capture *ctx, TPacketQueue::Access &q)
{
    TWaveSet *set = SetOf(ctx);
    set->mixed.clear();
    int64_t first = 0;
    const int64_t frames = set->mix->Take(capture_now(ctx), set->mixed, &first);
    if (frames <= 0)
        return true;
    const size_t bytes = set->mixed.size() * sizeof(int16_t);
    kav::PacketPtr pkt = kav::MakePacket();
    if (!pkt || av_new_packet(pkt.get(), int(bytes)) < 0) {
        FailWave(ctx, AVERROR(ENOMEM));
        av_log(ctx->s, AV_LOG_ERROR, "av_new_packet() error\n");
        return false;
    }
    std::memcpy(pkt->data, set->mixed.data(), bytes);
    pkt->stream_index = ctx->wave_st_idx;
    pkt->pts = av_rescale(first, 1000000, ctx->sample_rate);
    TPacketQueue::Append(q, std::move(pkt));
    set->queuedEndUs = av_rescale(first + frames, 1000000, ctx->sample_rate);
    return true;
}

// With the queue locked: the input records again after a loss.
void TellBack(TWaveInput *w)
{
    w->state = TWaveState::Live;
    w->backUntold = true;
    av_log(w->ctx->s, AV_LOG_INFO, "The sound input \"%s\" is back.\n", w->sourceName.c_str());
}

// Queues the given frames of the filled buffer, joined: as one audio packet
// with pts, or into the mix with the other input. False when the device is
// stopping, the input was lost meanwhile, or an allocation failed (then the
// device is stopped).
bool QueueWavePacket(TWaveInput *w, const WaveInHeader *hdr, std::vector<FrameRange> keep, int64_t pts)
{
    Tgdi_capture *ctx = w->ctx;
    TWaveSet *set = SetOf(ctx);
    const int align = wave_block_align(ctx);
    if (set->mix) {
        // Joined outside the lock; the mix places it on its own clock.
        const int64_t frames = KeptFrames(keep);
        w->joined.resize(size_t(frames * align) / sizeof(int16_t));
        JoinFrames(hdr, keep, align, reinterpret_cast<uint8_t *>(w->joined.data()));
        TPacketQueue::Access q = ctx->queue->Lock();
        if (LoadFlag(ctx->Stoped) || w->state == TWaveState::Lost)
            return false;
        if (w->state == TWaveState::Reopened)
            TellBack(w);
        const int ret = set->mix->Add(w->index, w->joined.data(), int(frames), pts, capture_now(ctx));
        if (ret < 0) {
            FailWave(ctx, ret);
            av_log(ctx->s, AV_LOG_ERROR, "Cannot mix the sound (error %d)\n", ret);
            return false;
        }
        return QueueMixed(ctx, q);
    }
    TPacketQueue::Access q = ctx->queue->Lock();
    if (LoadFlag(ctx->Stoped) || w->state == TWaveState::Lost)
        return false;
    if (w->state == TWaveState::Reopened) {
        pts = CloseSoundGap(ctx, q, keep, pts);
        TellBack(w);
    }
    const int64_t frames = KeptFrames(keep);
    if (frames == 0)
        return true;
    kav::PacketPtr pkt = kav::MakePacket();
    if (!pkt || av_new_packet(pkt.get(), int(frames * align)) < 0) {
        FailWave(ctx, AVERROR(ENOMEM));
        av_log(ctx->s, AV_LOG_ERROR, "av_new_packet() error\n");
        return false;
    }
    pkt->stream_index = ctx->wave_st_idx;
    pkt->pts = pts;
    JoinFrames(hdr, keep, align, pkt->data);
    TPacketQueue::Append(q, std::move(pkt));
    set->queuedEndUs = pts + frames * 1000000 / ctx->sample_rate;
    return true;
}

// A filled buffer came back. Its samples recorded before the clock starts
// (with video: before the first frame) or during a span of the pause record
// are left out; the rest becomes one packet stamped with the moment its
// first sample was recorded, less the time paused since the start.
void OnWaveData(TWaveInput *w, WaveInHeader *hdr)
{
    Tgdi_capture *ctx = w->ctx;
    // Handing the buffer back clears its fields: read them first.
    const uint32_t n = hdr->bytesRecorded;
    const int64_t first = hdr->firstSampleTime;
    if (n == 0) {
        requeue_wave_buffer(w);
        return;
    }
    if (!LoadFlag(ctx->Started)) {
        requeue_wave_buffer(w);
        av_log(ctx->s, AV_LOG_DEBUG, "not started, skip wave data %d bytes\n", int(n));
        return;
    }
    int64_t start = LoadFlag(ctx->time_start);
    if (start == 0 && ctx->screen) {
        // The sound waits for the first frame.
        requeue_wave_buffer(w);
        return;
    }
    const int64_t rate = ctx->sample_rate;
    const int align = wave_block_align(ctx);
    const int64_t frames = n / align;
    // The first frame recorded at or after t.
    auto frameAt = [&](int64_t t) -> int64_t {
        if (t <= first)
            return 0;
        if (t == TPauseRecord::kOpenEnd)
            return frames;
        return std::min(frames, ((t - first) * rate + 999999) / 1000000);
    };

    ctx->pauses->Observe();
    const std::vector<TPauseRecord::Span> spans = ctx->pauses->Spans();
    std::vector<FrameRange> keep;
    int64_t k = start ? frameAt(start) : 0;
    for (const TPauseRecord::Span &span : spans) {
        const int64_t a = frameAt(span.first), b = frameAt(span.second);
        if (b <= k)
            continue;
        if (a > k)
            keep.push_back({k, a});
        k = b;
    }
    if (k < frames)
        keep.push_back({k, frames});
    if (keep.empty()) {
        sound_level::Publish(w->index, 0);
        requeue_wave_buffer(w);
        return;
    }
    double peak = 0;
    for (const FrameRange &r : keep)
        peak = std::max(peak, sound_level::Peak(hdr->data + r.first * align, (r.second - r.first) * align,
                                                ctx->sample_format));
    sound_level::Publish(w->index, peak);

    const int64_t keptFrom = first + keep.front().first * 1000000 / rate;
    if (start == 0) {
        // Without video the first sample kept starts the clock (of two inputs,
        // the one that brings it first).
        if (std::atomic_ref<int64_t>(ctx->time_start).compare_exchange_strong(start, keptFrom))
            start = keptFrom;
    }
    const int64_t paused = ctx->pauses->PausedWithin(start, keptFrom);
    StoreFlag(ctx->TotalPauseTime, paused);
    if (QueueWavePacket(w, hdr, keep, keptFrom - start - paused))
        requeue_wave_buffer(w);
}

void wave_in_callback(PulseWaveIn *, WaveInMessage msg, void *instance, WaveInHeader *hdr)
{
    auto *w = static_cast<TWaveInput *>(instance);
    if (LoadFlag(w->ctx->Stoped))
        return;
    switch (msg) {
    case WaveInMessage::Open: av_log(w->ctx->s, AV_LOG_INFO, "waveIn device opened.\n"); break;
    case WaveInMessage::Close: LoseWave(w); break;
    case WaveInMessage::Data:
        // What a lost device gives back while it is closed is dropped.
        if (hdr && w->handleValid)
            OnWaveData(w, hdr);
        break;
    }
}

// Hands every buffer to the open device from the first on and starts it.
// False when the device refused (then the input is lost or failed).
bool StartWave(TWaveInput *w)
{
    w->handleValid = true;
    w->bufIdx = 0;
    for (int i = 0; i < kWaveBufferCount; ++i)
        if (!requeue_wave_buffer(w))
            return false;
    const int code = w->device.Start();
    if (code != 0) {
        LogWaveError(w->ctx, code);
        return false;
    }
    return true;
}

// Reopener thread: opens the lost source again by its name. False while it
// is not there.
bool ReopenWave(TWaveInput *w)
{
    Tgdi_capture *ctx = w->ctx;
    const int code = w->device.Open(WaveInDevice(w->sourceName), w->format, wave_in_callback, w);
    if (code != 0) {
        av_log(ctx->s, AV_LOG_DEBUG, "The sound input \"%s\" is not back: %s\n", w->sourceName.c_str(),
               wave_error_text(code).c_str());
        return false;
    }
    // The silence stops at the picture reached so far; the first sound of
    // the input closes the gap (QueueWavePacket). In a mix, its sound is
    // put at its place anew.
    {
        TPacketQueue::Access q = ctx->queue->Lock();
        w->state = TWaveState::Reopened;
        if (TSoundMix *mix = SetOf(ctx)->mix.get())
            mix->SetPresent(w->index, true, capture_now(ctx));
    }
    if (!StartWave(w))
        LoseWave(w);  // looked for again after a while
    return true;
}

// The reopener thread of an input beside a picture: each time the input is
// lost, tries every kWaveReopenIntervalMs to open its source again, until it
// records again or the recording ends.
void ReopenLoop(TWaveInput *w)
{
    using Reopen = TWaveInput::Reopen;
    for (;;) {
        {
            TGuarded<Reopen>::Access r = w->reopen.Lock();
            r.Wait([](const Reopen &st) { return st.wanted || st.ending; });
            if (r.WaitFor(std::chrono::milliseconds(kWaveReopenIntervalMs), [](const Reopen &st) { return st.ending; }))
                return;
        }
        // The lost device is closed first. Closing it may tell the loss once
        // more: it is the one being handled.
        w->device.Close();
        w->reopen.Lock()->wanted = false;
        if (!ReopenWave(w))
            w->reopen.Lock()->wanted = true;
    }
}

// Opens input `index` of the context from device and starts it: 0, or
// AVERROR(EIO) after a log line (*missing: the device is not there, which
// the caller tells).
int OpenInput(Tgdi_capture *ctx, TWaveSet *set, int index, const WaveInDevice &device, bool *missing)
{
    *missing = false;
    auto w = std::make_unique<TWaveInput>();
    w->ctx = ctx;
    w->index = index;
    w->format.bitsPerSample = ctx->sample_format;
    w->format.sampleRate = ctx->sample_rate;
    w->format.channels = ctx->channels;
    const uint32_t length = wave_buffer_length(ctx);
    for (int i = 0; i < kWaveBufferCount; ++i) {
        w->buffers[i].reset(static_cast<uint8_t *>(av_mallocz(length)));
        if (!w->buffers[i]) {
            av_log(ctx->s, AV_LOG_ERROR, "Error allocating wave buffer memory.\n");
            return AVERROR(EIO);
        }
        w->headers[i] = WaveInHeader{};
        w->headers[i].data = w->buffers[i].get();
        w->headers[i].bufferLength = length;
    }
    // Kept from here on, so that the release frees what was set up.
    TWaveInput *in = w.get();
    set->inputs.push_back(std::move(w));
    int code = WaveInQuery(device, in->format);
    if (code == 0)
        code = in->device.Open(device, in->format, wave_in_callback, in);
    if (code != 0) {
        // A source chosen by its name that is not there is told by the
        // caller, naming it.
        *missing = WaveInNoSuchDevice(code);
        if (!*missing || device.name.empty())
            LogWaveError(ctx, code);
        return AVERROR(EIO);
    }
    in->sourceName = in->device.SourceName();
    if (!StartWave(in))
        return AVERROR(EIO);
    if (wave_outlives_loss(ctx)) {
        try {
            in->reopener = std::thread(ReopenLoop, in);
        } catch (const std::system_error &) {
            av_log(ctx->s, AV_LOG_WARNING, "The sound input will not be looked for again after a loss.\n");
        }
    }
    return 0;
}

// The notice of input w's loss or return, for one input alone or for the
// first or second input of a mix.
TCaptureNotice NoticeOf(const TWaveInput *w, bool mixed, bool back)
{
    if (!mixed)
        return back ? TCaptureNotice::SoundBack : TCaptureNotice::SoundGone;
    if (w->index == 0)
        return back ? TCaptureNotice::OutputSoundBack : TCaptureNotice::OutputSoundGone;
    return back ? TCaptureNotice::MicrophoneBack : TCaptureNotice::MicrophoneGone;
}

}  // namespace

bool wave_outlives_loss(const Tgdi_capture *ctx)
{
    return ctx->screen || ctx->timestamps == kStampsWallClock;
}

std::string wave_error_text(int code)
{
    return WaveInErrorText(code);
}

int check_audio_options(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    const char *fmt = ctx->sample_fmt_str && ctx->sample_fmt_str[0] ? ctx->sample_fmt_str : "s16";
    AVSampleFormat sf = av_get_sample_fmt(fmt);
    if (sf == AV_SAMPLE_FMT_U8) {
        ctx->sample_format = 8;
        ctx->sample_fmt = AV_SAMPLE_FMT_U8;
        ctx->wave_codec_id = AV_CODEC_ID_PCM_U8;
    } else if (sf == AV_SAMPLE_FMT_S16) {
        ctx->sample_format = 16;
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        ctx->wave_codec_id = AV_CODEC_ID_PCM_S16LE;
    } else {
        av_log(s, AV_LOG_ERROR, "Invalid sample format: \"%s\", it should be u8 or s16\n", fmt);
        return AVERROR(EINVAL);
    }
    if (ctx->wave_bufsize < 1)
        ctx->wave_bufsize = 65536;
    // Beyond these limits the sizes derived from the options (block align,
    // bit rate, four buffers) overflow or exhaust memory.
    if (ctx->sample_rate <= 0) {
        av_log(s, AV_LOG_ERROR, "Invalid sample rate %d\n", ctx->sample_rate);
        return AVERROR(EINVAL);
    }
    if (ctx->channels <= 0 || ctx->channels > kMaxWaveChannels) {
        av_log(s, AV_LOG_ERROR, "Invalid channels %d\n", ctx->channels);
        return AVERROR(EINVAL);
    }
    if (ctx->mix_device && ctx->mix_device[0] && ctx->sample_format != 16) {
        av_log(s, AV_LOG_ERROR, "Sound inputs are mixed in the s16 sample format only\n");
        return AVERROR(EINVAL);
    }
    if (ctx->wave_bufsize > kMaxWaveBufferSize) {
        av_log(s, AV_LOG_ERROR, "Invalid wave buffer size %d, at most %d\n", ctx->wave_bufsize,
               kMaxWaveBufferSize);
        return AVERROR(EINVAL);
    }
    return 0;
}

int wave_block_align(const Tgdi_capture *ctx)
{
    int align = ctx->channels * ctx->sample_format / 8;
    return align > 0 ? align : 1;
}

uint32_t wave_buffer_length(const Tgdi_capture *ctx)
{
    const int align = wave_block_align(ctx);
    // At least one sample frame, so that a tiny size still records.
    return uint32_t(std::max(align, ctx->wave_bufsize - ctx->wave_bufsize % align));
}

int open_wave_input(Tgdi_capture *ctx)
{
    AVFormatContext *s = ctx->s;
    if (WaveInDeviceCount() == 0) {
        av_log(s, AV_LOG_ERROR, "No wave audio recording devices found.\n");
        return AVERROR(EIO);
    }
    auto *set = new (std::nothrow) TWaveSet();
    if (!set) {
        av_log(s, AV_LOG_ERROR, "Error allocating wave buffer memory.\n");
        return AVERROR(EIO);
    }
    // Kept from here on, so that the release frees what was set up.
    ctx->WaveHandle = set;
    const bool mixed = ctx->mix_device && ctx->mix_device[0];
    if (mixed)
        set->mix = std::make_unique<TSoundMix>(2, ctx->sample_rate, ctx->channels);
    sound_level::Opened(mixed ? 2 : 1);

    bool missing = false;
    const WaveInDevice device =
        ctx->device_name[0] ? WaveInDevice(std::string(ctx->device_name)) : WaveInDevice(ctx->device);
    int ret = OpenInput(ctx, set, 0, device, &missing);
    if (missing && ctx->device_name[0]) {
        av_log(s, AV_LOG_ERROR, "The sound input \"%s\" is not there.\n", ctx->device_name);
        return AVERROR(ENODEV);
    }
    if (ret < 0 || !mixed)
        return ret;
    ret = OpenInput(ctx, set, 1, WaveInDevice(std::string(ctx->mix_device)), &missing);
    if (ret < 0) {
        av_log(s, AV_LOG_ERROR, "The sound input \"%s\" to mix in %s.\n", ctx->mix_device,
               missing ? "is not there" : "would not open");
        return kMixedInputFailed;
    }
    return 0;
}

bool requeue_wave_buffer(TWaveInput *w)
{
    Tgdi_capture *ctx = w->ctx;
    if (!w->handleValid) {
        av_log(ctx->s, AV_LOG_DEBUG, "WaveHandle is invalid.\n");
        return false;
    }
    int code = w->device.AddBuffer(&w->headers[w->bufIdx]);
    if (code != 0) {
        LogWaveError(ctx, code);
        if (wave_outlives_loss(ctx) && LoadFlag(ctx->Started))
            LoseWave(w);
        else
            FailWave(ctx, AVERROR(EIO));
        return false;
    }
    w->bufIdx = (w->bufIdx + 1) % kWaveBufferCount;
    return true;
}

int add_audio_stream(AVFormatContext *s)
{
    auto *ctx = static_cast<Tgdi_capture *>(s->priv_data);
    AVStream *st = avformat_new_stream(s, nullptr);
    if (!st)
        return AVERROR(ENOMEM);
    st->id = 1;
    ctx->wave_st_idx = st->index;
    AVCodecParameters *par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AVCodecID(ctx->wave_codec_id);
    av_channel_layout_default(&par->ch_layout, ctx->channels);
    par->sample_rate = ctx->sample_rate;
    par->block_align = wave_block_align(ctx);
    par->format = ctx->sample_fmt;
    par->bit_rate = int64_t(ctx->sample_rate) * ctx->channels * ctx->sample_format;
    s->bit_rate += par->bit_rate;
    s->flags |= AVFMT_FLAG_NOPARSE;
    s->probesize = 0;
    st->pts_wrap_bits = 64;
    st->time_base = AVRational{1, 1000000};
    av_log(s, AV_LOG_INFO, "ready for wave recording...\n");
    return 0;
}

void release_wave_input(Tgdi_capture *ctx)
{
    TWaveSet *set = SetOf(ctx);
    if (!set)
        return;
    for (auto &w : set->inputs) {
        if (w->reopener.joinable()) {
            {
                TGuarded<TWaveInput::Reopen>::Access r = w->reopen.Lock();
                r->ending = true;
                r.NotifyAll();
            }
            w->reopener.join();
        }
        // Stoped is already set: the buffers the reset returns, and the close
        // message, are ignored by the callback.
        w->device.Reset();
        w->device.Close();
    }
    sound_level::Closed();
    delete set;
    ctx->WaveHandle = nullptr;
}

TCaptureNotice fill_lost_sound(Tgdi_capture *ctx, int64_t untilUs)
{
    TWaveSet *set = SetOf(ctx);
    if (!set || !ctx->queue)
        return TCaptureNotice::NoNotice;
    const int64_t rate = ctx->sample_rate;
    TPacketQueue::Access q = ctx->queue->Lock();
    // Silence fills the sound's place while no input records; in a mix, one
    // input that records goes on alone.
    bool allAway = true, reopened = false;
    for (const auto &w : set->inputs) {
        allAway = allAway && w->state != TWaveState::Live;
        reopened = reopened || w->state == TWaveState::Reopened;
    }
    // Reopened, an input is waited for a second at most, in case it keeps
    // its sound back; what it then brings late is cut where the silence
    // covers it.
    const int64_t until = reopened ? untilUs - kReopenedWaitUs : untilUs;
    // At most ten seconds at once; a longer gap is filled over several
    // calls.
    const int64_t frames = std::min((until - set->queuedEndUs) * rate / 1000000, rate * 10);
    if (allAway && frames > 0 && !LoadFlag(ctx->Stoped))
        QueueSilence(ctx, q, frames);
    // One notice a call. The return is told only after a loss that was told.
    const bool mixed = set->mix != nullptr;
    for (const auto &w : set->inputs) {
        if (std::exchange(w->backUntold, false) && std::exchange(w->lossReported, false))
            return NoticeOf(w.get(), mixed, true);
        if (w->state != TWaveState::Live && !w->lossReported) {
            w->lossReported = true;
            return NoticeOf(w.get(), mixed, false);
        }
    }
    return TCaptureNotice::NoNotice;
}

TCaptureNotice fill_lost_sound_by_clock(Tgdi_capture *ctx, int64_t *waitUs)
{
    TWaveSet *set = SetOf(ctx);
    *waitUs = 1000000;
    if (!set || !ctx->queue)
        return TCaptureNotice::NoNotice;
    bool away = false;
    {
        TPacketQueue::Access q = ctx->queue->Lock();
        for (const auto &w : set->inputs)
            away = away || w->state != TWaveState::Live;
    }
    // Before the first sound the clock has not started: nothing to fill, and
    // the loss is still told.
    const int64_t start = LoadFlag(ctx->time_start);
    int64_t until = 0;
    if (away && start != 0) {
        ctx->pauses->Observe();
        const int64_t now = capture_now(ctx);
        until = now - start - ctx->pauses->PausedWithin(start, now);
    }
    if (away)
        *waitUs = int64_t(wave_buffer_length(ctx) / wave_block_align(ctx)) * 1000000 / ctx->sample_rate;
    return fill_lost_sound(ctx, until);
}
