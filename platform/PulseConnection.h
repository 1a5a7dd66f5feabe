// One connection to the PulseAudio server on a threaded main loop of its own.
//
// The connection never starts a server: when none is running, Connect fails
// with the library's error code. Everything that waits for the server waits
// at most a few seconds, so a server that hangs cannot hang the program.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <vector>

#include "platform/PulseSources.h"

class PulseConnection {
public:
    // Longest wait for any answer of the server.
    static constexpr int kTimeoutMs = 5000;

    PulseConnection();
    // Disconnects and stops the loop thread. Not thread-safe; must not run on
    // the loop thread.
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Starts the loop thread and connects as appName; 0 or a PA_ERR_* code.
    // onLost, when given, runs on the loop thread once the connection that was
    // established breaks (the server went away or dropped us). Not
    // thread-safe: call once, from the owner's thread.
    int Connect(const char *appName, std::function<void()> onLost = {});

    // All sources in the server's order (ascending index); 0 or a PA_ERR_*
    // code. Thread-safe except on the loop thread; takes the loop lock.
    int ListSources(std::vector<PulseSource> &out);

    // The loop lock; recursive. Everything that touches the context or a
    // stream of it holds this lock (callbacks run with it held).
    void Lock() { pa_threaded_mainloop_lock(loop_); }
    void Unlock() { pa_threaded_mainloop_unlock(loop_); }
    // Wakes every WaitFor on the loop; call from callbacks after a change.
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }
    // With the lock held: waits until done() is true or kTimeoutMs passed or
    // the connection broke. Returns 0, PA_ERR_TIMEOUT or the context's error.
    int WaitFor(const std::function<bool()> &done);
    // With the lock held: runs the operation to its end (and unrefs it).
    // 0, or the error of WaitFor; a null op gives the context's error.
    int Complete(pa_operation *op);

    pa_context *Context() const { return context_; }
    // With the lock held: the context's last error, or PA_ERR_CONNECTIONTERMINATED
    // when it is gone without one.
    int LastError() const;

private:
    static void OnContextState(pa_context *c, void *self);
    static void OnTimer(pa_mainloop_api *api, pa_time_event *e, const struct timeval *tv, void *self);

    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    bool ready_ = false;      // reached PA_CONTEXT_READY once
    bool lostSent_ = false;   // onLost_ ran
    bool closing_ = false;    // the destructor is disconnecting
    std::function<void()> onLost_;
};
