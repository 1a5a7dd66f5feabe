#include "platform/PulseWaveIn.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/PulseConnection.h"

namespace {

int64_t MonotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int MakeSampleSpec(const WaveInFormat &format, pa_sample_spec &spec)
{
    if (format.bitsPerSample == 8)
        spec.format = PA_SAMPLE_U8;
    else if (format.bitsPerSample == 16)
        spec.format = PA_SAMPLE_S16LE;
    else
        return PA_ERR_INVALID;
    if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > static_cast<int>(PA_CHANNELS_MAX))
        return PA_ERR_INVALID;
    spec.rate = static_cast<uint32_t>(format.sampleRate);
    spec.channels = static_cast<uint8_t>(format.channels);
    return pa_sample_spec_valid(&spec) ? PA_OK : PA_ERR_INVALID;
}

// The server name of the device's source, empty for the default source.
int FindSource(PulseConnection &conn, const WaveInDevice &device, std::string &name)
{
    std::vector<PulseSource> all;
    int err = conn.ListSources(all);
    if (err != PA_OK)
        return err;
    if (!device.name.empty()) {
        auto it = std::find_if(all.begin(), all.end(), [&](const PulseSource &s) { return s.name == device.name; });
        if (it == all.end())
            return PA_ERR_NOENTITY;
        name = it->name;
        return PA_OK;
    }
    const std::vector<PulseSource> inputs = SoundInputs(all);
    if (device.number == kWaveInDefaultDevice) {
        name.clear();
        return inputs.empty() ? PA_ERR_NOENTITY : PA_OK;
    }
    if (device.number >= inputs.size())
        return PA_ERR_NOENTITY;
    name = inputs[device.number].name;
    return PA_OK;
}

int64_t RealtimeMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// When the byte at the stream's read index was recorded (monotonic
// microseconds; for the monitor of an output: when it is heard), from the
// server's last timing report: the byte at the report's write index was taken
// from the source source_usec before the server wrote the report (its
// timestamp), and a monitor's byte plays sink_usec after it was taken.
// The report's transport time is not part of it: on one machine it is the
// time from the server's answer until this client read it, which grows with
// any wait of this thread on a busy machine and says nothing of when the
// sound was taken. Between reports the indexes stay exact and only the
// clocks may drift apart a little.
// The library's own latency figure is used when no report is at hand (it
// clamps a monitor's time at 0 while less than the output's latency has been
// recorded, which puts the first stamps of a monitor far too early).
int64_t ReadPositionTime(pa_stream *s, int64_t now, int bytesPerSecond)
{
    const pa_timing_info *ti = pa_stream_get_timing_info(s);
    if (ti && !ti->write_index_corrupt && !ti->read_index_corrupt) {
        int64_t reported = static_cast<int64_t>(ti->timestamp.tv_sec) * 1000000 + ti->timestamp.tv_usec;
        int64_t reportedMono = now - (RealtimeMicros() - reported);
        int64_t writeTime = reportedMono - static_cast<int64_t>(ti->source_usec) + static_cast<int64_t>(ti->sink_usec);
        return writeTime - (ti->write_index - ti->read_index) * 1000000 / bytesPerSecond;
    }
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(s, &usec, &negative) == 0)
        return negative ? now + static_cast<int64_t>(usec) : now - static_cast<int64_t>(usec);
    return now;
}

}  // namespace

int WaveInFormat::BlockAlign() const
{
    int align = channels * bitsPerSample / 8;
    return align > 0 ? align : 1;
}

unsigned WaveInDeviceCount()
{
    std::vector<PulseSource> sources;
    if (ListPulseSources(sources) != PA_OK)
        return 0;
    return static_cast<unsigned>(SoundInputs(sources).size());
}

bool WaveInNoSuchDevice(int code)
{
    return code == PA_ERR_NOENTITY;
}

std::string WaveInErrorText(int code)
{
    const char *text = pa_strerror(code);
    return text ? text : "Unknown error code";
}

int WaveInQuery(const WaveInDevice &device, const WaveInFormat &format)
{
    pa_sample_spec spec;
    int err = MakeSampleSpec(format, spec);
    if (err != PA_OK)
        return err;
    PulseConnection conn;
    err = conn.Connect("Kestrova");
    if (err != PA_OK)
        return err;
    std::string name;
    return FindSource(conn, device, name);
}

PulseWaveIn::PulseWaveIn() = default;

PulseWaveIn::~PulseWaveIn()
{
    if (open_)
        Close();
}

void PulseWaveIn::SendClose()
{
    if (!closeSent_.exchange(true))
        callback_(this, WaveInMessage::Close, instance_, nullptr);
}

// Loop thread, lock held: the connection or the stream broke.
void PulseWaveIn::OnLost()
{
    if (!open_ || lost_.exchange(true))
        return;
    SendClose();
}

void PulseWaveIn::OnStreamState(pa_stream *s, void *self)
{
    auto *wi = static_cast<PulseWaveIn *>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        wi->OnLost();
    wi->conn_->Signal();
}

int64_t PulseWaveIn::Micros(uint64_t bytes) const
{
    return static_cast<int64_t>(bytes * 1000000 / static_cast<uint64_t>(bytesPerSecond_));
}

void PulseWaveIn::Deliver(std::deque<WaveInHeader *> &done)
{
    for (WaveInHeader *hdr : done)
        callback_(this, WaveInMessage::Data, instance_, hdr);
    done.clear();
}

// Loop thread, lock held: moves the sound the server has sent into the
// queued buffers, in order, and returns each buffer that is full.
void PulseWaveIn::OnRead(pa_stream *s, size_t, void *self)
{
    auto *wi = static_cast<PulseWaveIn *>(self);
    int64_t now = MonotonicMicros();
    int64_t readTime = ReadPositionTime(s, now, wi->bytesPerSecond_);
    uint64_t taken = 0;  // bytes peeked before the current piece in this call

    std::deque<WaveInHeader *> done;
    while (pa_stream_readable_size(s) > 0) {
        const void *data = nullptr;
        size_t n = 0;
        if (pa_stream_peek(s, &data, &n) < 0 || n == 0)
            break;
        {
            auto q = wi->queue_.Lock();
            size_t pos = 0;
            while (q->recording && pos < n && !q->pending.empty()) {
                WaveInHeader *hdr = q->pending.front();
                if (hdr->bytesRecorded == 0)
                    hdr->firstSampleTime = readTime + wi->Micros(taken + pos);
                size_t room = hdr->bufferLength - hdr->bytesRecorded;
                size_t part = std::min(room, n - pos);
                // A hole in the stream (data null) is silence.
                if (data)
                    std::memcpy(hdr->data + hdr->bytesRecorded, static_cast<const uint8_t *>(data) + pos, part);
                else
                    std::memset(hdr->data + hdr->bytesRecorded, 0, part);
                hdr->bytesRecorded += static_cast<uint32_t>(part);
                pos += part;
                if (hdr->bytesRecorded == hdr->bufferLength) {
                    hdr->latency = now - (readTime + wi->Micros(taken + pos));
                    hdr->flags = (hdr->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
                    q->pending.pop_front();
                    done.push_back(hdr);
                }
            }
        }
        pa_stream_drop(s);
        taken += n;
        wi->Deliver(done);
    }
}

int PulseWaveIn::Open(const WaveInDevice &device, const WaveInFormat &format, WaveInCallback callback, void *instance)
{
    if (open_ || !callback)
        return open_ ? PA_ERR_BADSTATE : PA_ERR_INVALID;
    pa_sample_spec spec;
    int err = MakeSampleSpec(format, spec);
    if (err != PA_OK)
        return err;

    callback_ = callback;
    instance_ = instance;
    bytesPerSecond_ = format.sampleRate * format.BlockAlign();
    lost_ = false;
    closeSent_ = false;
    *queue_.Lock() = Queue{};
    conn_ = std::make_unique<PulseConnection>();
    err = conn_->Connect("Kestrova", [this] { OnLost(); });
    std::string source;
    if (err == PA_OK)
        err = FindSource(*conn_, device, source);
    if (err != PA_OK) {
        conn_.reset();
        return err;
    }

    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    int align = format.BlockAlign();
    attr.fragsize = static_cast<uint32_t>(std::max(align, bytesPerSecond_ * kWaveInFragmentMs / 1000 / align * align));
    // A chosen source is that device: when it disappears the recording ends
    // instead of moving elsewhere.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                (source.empty() ? 0 : PA_STREAM_DONT_MOVE));

    conn_->Lock();
    stream_ = pa_stream_new(conn_->Context(), "Kestrova recording", &spec, &map);
    if (!stream_) {
        err = conn_->LastError();
    } else {
        pa_stream_set_state_callback(stream_, OnStreamState, this);
        pa_stream_set_read_callback(stream_, OnRead, this);
        if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0)
            err = conn_->LastError();
        else
            err = conn_->WaitFor([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
        if (err == PA_OK && pa_stream_get_state(stream_) != PA_STREAM_READY)
            err = conn_->LastError();
    }
    if (err == PA_OK) {
        const char *name = pa_stream_get_device_name(stream_);
        sourceName_ = name ? name : source;
        open_ = true;
    }
    conn_->Unlock();
    if (err != PA_OK) {
        ReleaseStream();
        conn_.reset();
        return err;
    }
    callback_(this, WaveInMessage::Open, instance_, nullptr);
    return PA_OK;
}

int PulseWaveIn::AddBuffer(WaveInHeader *hdr)
{
    if (!hdr || !hdr->data || hdr->bufferLength == 0)
        return PA_ERR_INVALID;
    if (!open_ || lost_)
        return PA_ERR_BADSTATE;
    auto q = queue_.Lock();
    if (hdr->flags & kWaveHdrInQueue)
        return PA_ERR_INVALID;
    hdr->bytesRecorded = 0;
    hdr->firstSampleTime = 0;
    hdr->latency = 0;
    hdr->flags = kWaveHdrInQueue;
    q->pending.push_back(hdr);
    return PA_OK;
}

int PulseWaveIn::Start()
{
    if (!open_)
        return PA_ERR_BADSTATE;
    if (lost_)
        return PA_ERR_CONNECTIONTERMINATED;
    conn_->Lock();
    queue_.Lock()->recording = true;
    int err = conn_->Complete(pa_stream_cork(stream_, 0, nullptr, nullptr));
    conn_->Unlock();
    return err;
}

// Stops the stream and drops what it still holds; returns the buffer being
// filled when it holds anything, or every queued buffer when `all`.
int PulseWaveIn::Halt(bool all)
{
    if (!open_)
        return PA_ERR_BADSTATE;
    int err = PA_OK;
    std::deque<WaveInHeader *> done;
    conn_->Lock();
    if (!lost_)
        err = conn_->Complete(pa_stream_cork(stream_, 1, nullptr, nullptr));
    {
        auto q = queue_.Lock();
        q->recording = false;
        auto &pending = q->pending;
        while (!pending.empty() && (all || pending.front()->bytesRecorded > 0)) {
            WaveInHeader *hdr = pending.front();
            pending.pop_front();
            hdr->flags = (hdr->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
            if (hdr->bytesRecorded > 0)
                hdr->latency = MonotonicMicros() - (hdr->firstSampleTime + Micros(hdr->bytesRecorded));
            done.push_back(hdr);
            if (!all)
                break;
        }
    }
    if (!lost_ && err == PA_OK)
        err = conn_->Complete(pa_stream_flush(stream_, nullptr, nullptr));
    conn_->Unlock();
    Deliver(done);
    // A stream that broke while stopping has been reported through Close.
    return lost_ ? PA_OK : err;
}

int PulseWaveIn::Stop()
{
    return Halt(false);
}

int PulseWaveIn::Reset()
{
    return Halt(true);
}

void PulseWaveIn::ReleaseStream()
{
    if (!stream_)
        return;
    conn_->Lock();
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    conn_->Unlock();
}

int PulseWaveIn::Close()
{
    if (!open_)
        return PA_ERR_BADSTATE;
    Reset();
    ReleaseStream();
    conn_->Lock();
    open_ = false;  // the connection's end is no loss
    conn_->Unlock();
    conn_.reset();
    sourceName_.clear();
    SendClose();
    return PA_OK;
}
