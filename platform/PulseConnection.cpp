/*
 * Turns PulseAudio's asynchronous client calls into blocking ones. Callbacks on the loop thread
 * store what they receive in the waiting caller's local variables, while the caller sleeps in
 * WaitFor, which gives up the loop lock during the sleep. Connect waits this way for the context
 * to become ready, and Complete for an operation to end. ListSources runs three operations through
 * Complete and then joins their results.
 */
#include "platform/PulseConnection.h"

#include <pulse/rtclock.h>

namespace {

// One WaitFor's timer: it fires once and wakes the waiter.
struct WaitTimer {
    PulseConnection *conn;
    bool fired = false;
};

struct SourceListing {
    std::vector<PulseSource> *out;
    bool failed = false;
};

// Descriptions of the outputs by index.
struct SinkListing {
    std::vector<std::pair<uint32_t, std::string>> descriptions;
    bool failed = false;
};

// Called once per output with eol 0, then once more with eol positive at the end of the list or
// negative on an error.
void OnSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *listing = static_cast<SinkListing *>(userdata);
    if (eol < 0)
        listing->failed = true;
    else if (eol == 0 && info)
        listing->descriptions.emplace_back(info->index, info->description ? info->description : "");
}

void OnServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    if (info && info->default_source_name)
        *static_cast<std::string *>(userdata) = info->default_source_name;
}

void OnSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *listing = static_cast<SourceListing *>(userdata);
    if (eol < 0) {
        listing->failed = true;
        return;
    }
    if (eol > 0 || !info)
        return;
    PulseSource s;
    s.index = info->index;
    // Copied into strings, because the library's info is valid only during this callback.
    s.name = info->name ? info->name : "";
    s.description = info->description ? info->description : "";
    s.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // PA_INVALID_INDEX for a source that is no monitor, so check monitor before using it.
    s.outputIndex = info->monitor_of_sink;
    listing->out->push_back(std::move(s));
}

}  // namespace

PulseConnection::PulseConnection() = default;

PulseConnection::~PulseConnection()
{
    if (!loop_)
        return;
    Lock();
    if (context_) {
        closing_ = true;
        // Cleared before the disconnect, which would otherwise call OnContextState on an object
        // being destroyed.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // Released before the stop, which joins the loop thread; that thread needs the lock to finish.
    Unlock();
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseConnection::OnContextState(pa_context *c, void *self)
{
    auto *conn = static_cast<PulseConnection *>(self);
    pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY)
        conn->ready_ = true;
    // A failure before READY is left to Connect's return value; onLost_ reports only the loss of
    // an established connection, and once.
    if (!PA_CONTEXT_IS_GOOD(state) && conn->ready_ && !conn->closing_ && !conn->lostSent_) {
        conn->lostSent_ = true;
        if (conn->onLost_)
            conn->onLost_();
    }
    conn->Signal();
}

void PulseConnection::OnTimer(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *userdata)
{
    auto *timer = static_cast<WaitTimer *>(userdata);
    timer->fired = true;
    timer->conn->Signal();
}

int PulseConnection::LastError() const
{
    int err = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONTERMINATED;
    // PA_OK is replaced because callers would take it for success.
    return err != PA_OK ? err : PA_ERR_CONNECTIONTERMINATED;
}

int PulseConnection::WaitFor(const std::function<bool()> &done)
{
    if (!context_)
        return PA_ERR_BADSTATE;
    WaitTimer timer{this};
    // The wait below has no time limit of its own, so this timer ends it: 5000 ms * 1000 =
    // 5,000,000 microseconds.
    pa_time_event *ev = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(kTimeoutMs) * 1000, OnTimer, &timer);
    int err = PA_OK;
    // Any signal on the loop ends a wait, so the condition is checked again each time. It comes
    // before the timer check: an answer that arrives together with the timeout still counts.
    while (!done()) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            err = LastError();
            break;
        }
        if (timer.fired) {
            err = PA_ERR_TIMEOUT;
            break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    // The timer points to a local variable, so it must be gone before the return.
    if (ev)
        pa_threaded_mainloop_get_api(loop_)->time_free(ev);
    return err;
}

int PulseConnection::Complete(pa_operation *op)
{
    if (!op)
        return LastError();
    pa_operation_set_state_callback(
        op, [](pa_operation *, void *self) { static_cast<PulseConnection *>(self)->Signal(); }, this);
    int err = WaitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // After a timeout the operation could still call back into the caller's local variables;
    // cancelling prevents that.
    if (err != PA_OK)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return err;
}

int PulseConnection::Connect(const char *appName, std::function<void()> onLost)
{
    if (loop_)
        return PA_ERR_BADSTATE;
    onLost_ = std::move(onLost);
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return PA_ERR_INTERNAL;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), appName);
    if (!context_)
        return PA_ERR_INTERNAL;
    pa_context_set_state_callback(context_, OnContextState, this);
    if (pa_threaded_mainloop_start(loop_) < 0)
        return PA_ERR_INTERNAL;

    // The loop thread is running from here on, so the context may only be touched under the lock.
    Lock();
    int err = PA_OK;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        err = LastError();
    else
        err = WaitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
    Unlock();
    return err;
}

int PulseConnection::ListSources(std::vector<PulseSource> &out)
{
    // Filled apart from out, which stays unchanged on an error.
    std::vector<PulseSource> found;
    SourceListing listing{&found};
    SinkListing sinks;
    std::string defaultSource;
    Lock();
    int err = context_ ? Complete(pa_context_get_source_info_list(context_, OnSourceInfo, &listing))
                       : PA_ERR_BADSTATE;
    if (err == PA_OK)
        err = Complete(pa_context_get_sink_info_list(context_, OnSinkInfo, &sinks));
    if (err == PA_OK)
        err = Complete(pa_context_get_server_info(context_, OnServerInfo, &defaultSource));
    Unlock();
    // An operation can end normally although the server refused the list; only the callbacks'
    // flags show that.
    if (err == PA_OK && (listing.failed || sinks.failed))
        err = PA_ERR_NOENTITY;
    // Needs no lock, as it reads only local data. A monitor with outputIndex 3 gets the
    // description of the output with index 3.
    for (PulseSource &s : found) {
        s.isDefault = s.name == defaultSource;
        for (const auto &[sink, description] : sinks.descriptions)
            if (s.monitor && sink == s.outputIndex)
                s.monitorOf = description;
    }
    if (err == PA_OK)
        out = std::move(found);
    return err;
}
