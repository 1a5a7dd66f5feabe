#include "platform/PulseMonitorWarmUp.h"

#include <algorithm>
#include <vector>

#include "platform/PulseConnection.h"
#include "platform/PulseWaveIn.h"

namespace {

// Loop thread: the sound is not wanted.
void DropSound(pa_stream *s, size_t, void *)
{
    const void *data = nullptr;
    size_t n = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &n) == 0 && n > 0)
        pa_stream_drop(s);
}

}  // namespace

PulseMonitorWarmUp::PulseMonitorWarmUp(const std::string &source)
{
    auto conn = std::make_unique<PulseConnection>();
    std::vector<PulseSource> sources;
    if (conn->Connect("Kestrova") != PA_OK || conn->ListSources(sources) != PA_OK)
        return;
    auto it = std::find_if(sources.begin(), sources.end(), [&](const PulseSource &s) { return s.name == source; });
    if (it == sources.end() || !it->monitor)
        return;

    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr;
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kWaveInFragmentMs * 1000, &spec));
    conn->Lock();
    pa_stream *s = pa_stream_new(conn->Context(), "Kestrova getting ready", &spec, nullptr);
    if (s) {
        pa_stream_set_read_callback(s, DropSound, nullptr);
        int err = pa_stream_connect_record(s, source.c_str(), &attr,
                                           static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
        if (err == 0)
            err = conn->WaitFor([s] { return pa_stream_get_state(s) != PA_STREAM_CREATING; });
        if (err != 0 || pa_stream_get_state(s) != PA_STREAM_READY) {
            pa_stream_set_read_callback(s, nullptr, nullptr);
            pa_stream_disconnect(s);
            pa_stream_unref(s);
            s = nullptr;
        }
    }
    stream_ = s;
    conn->Unlock();
    if (stream_)
        conn_ = std::move(conn);
}

PulseMonitorWarmUp::~PulseMonitorWarmUp()
{
    if (!stream_)
        return;
    conn_->Lock();
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    conn_->Unlock();
}
