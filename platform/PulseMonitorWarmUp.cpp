/*
 * Keeps a record stream open on one monitor source and throws its sound away until the owner is
 * destroyed. The constructor starts a detached thread on Listen, which alone owns the connection
 * and the stream. Owner and thread meet only in the reference-counted TShared, so either may
 * finish first. The state goes from thread to owner and the ended flag comes back, both under the
 * one lock.
 */
#include "platform/PulseMonitorWarmUp.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/Guarded.h"
#include "platform/PulseConnection.h"
#include "platform/PulseWaveIn.h"

struct PulseMonitorWarmUp::TShared {
    struct TData {
        TState state = TState::Starting;
        bool ended = false;  // the owner has let go
    };
    TGuarded<TData> data;
};

namespace {

using TState = PulseMonitorWarmUp::TState;

// Loop thread: the sound is not wanted.
void DropSound(pa_stream *s, size_t, void *)
{
    const void *data = nullptr;
    size_t n = 0;
    // A hole gives null data with n above 0 and must still be dropped; n of 0 means nothing was
    // peeked, so there is nothing to drop.
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &n) == 0 && n > 0)
        pa_stream_drop(s);
}

// Loop thread: wakes the waits on the stream's state.
void StreamStateChanged(pa_stream *, void *conn)
{
    static_cast<PulseConnection *>(conn)->Signal();
}

// With the loop lock held: the record stream on source, or null.
pa_stream *OpenMonitor(PulseConnection &conn, const std::string &source)
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr;
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // 20 ms at 176400 bytes per second is 3528 bytes. With PA_STREAM_ADJUST_LATENCY this size is
    // what asks the server for the short latency.
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kWaveInFragmentMs * 1000, &spec));
    pa_stream *s = pa_stream_new(conn.Context(), "Kestrova getting ready", &spec, nullptr);
    if (!s)
        return nullptr;
    pa_stream_set_state_callback(s, StreamStateChanged, &conn);
    pa_stream_set_read_callback(s, DropSound, nullptr);
    int err = pa_stream_connect_record(s, source.c_str(), &attr,
                                       static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
    if (err == 0)
        err = conn.WaitFor([s] { return pa_stream_get_state(s) != PA_STREAM_CREATING; });
    if (err == 0 && pa_stream_get_state(s) == PA_STREAM_READY)
        return s;
    // The callbacks go first, so that disconnecting cannot call back into conn.
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
    return nullptr;
}

// With the loop lock held.
void CloseMonitor(pa_stream *s)
{
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
}

// The background thread: listens until the owner lets go.
void Listen(const std::shared_ptr<PulseMonitorWarmUp::TShared> &shared, const std::string &source)
{
    auto settle = [&](TState state) {
        auto data = shared->data.Lock();
        data->state = state;
        data.NotifyAll();
    };
    PulseConnection conn;
    std::vector<PulseSource> sources;
    if (conn.Connect("Kestrova") != PA_OK || conn.ListSources(sources) != PA_OK)
        return settle(TState::Failed);
    auto it = std::find_if(sources.begin(), sources.end(), [&](const PulseSource &s) { return s.name == source; });
    if (it == sources.end() || !it->monitor)
        return settle(TState::NotAMonitor);
    // The owner may have gone while the server was being asked, so no stream is opened for it. The
    // temporary guard dies with the condition, which lets settle lock again.
    if (shared->data.Lock()->ended)
        return settle(TState::Failed);

    conn.Lock();
    pa_stream *stream = OpenMonitor(conn, source);
    conn.Unlock();
    settle(stream ? TState::Listening : TState::Failed);
    if (!stream)
        return;
    // This guard is released at the end of the statement, before the loop lock is taken.
    shared->data.Lock().Wait([](const PulseMonitorWarmUp::TShared::TData &d) { return d.ended; });
    conn.Lock();
    CloseMonitor(stream);
    conn.Unlock();
}

}  // namespace

PulseMonitorWarmUp::PulseMonitorWarmUp(const std::string &source) : shared_(std::make_shared<TShared>())
{
    // The thread gets its own copies of the pointer and the name, so neither depends on this
    // object's lifetime.
    std::thread(Listen, shared_, source).detach();
}

PulseMonitorWarmUp::~PulseMonitorWarmUp()
{
    auto data = shared_->data.Lock();
    data->ended = true;
    data.NotifyAll();
}

PulseMonitorWarmUp::TState PulseMonitorWarmUp::State() const
{
    return shared_->data.Lock()->state;
}
