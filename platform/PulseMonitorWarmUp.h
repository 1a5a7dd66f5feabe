// Gets the monitor of an output delivering at once.
//
// An output plays ahead by its latency, seconds when its players ask for
// long queues, and its monitor hands out what it mixes. A recording that
// opens the monitor lowers that latency, but what was mixed ahead before it
// opened is never handed to it: it gets nothing for up to the old latency.
// Listening on the monitor a few seconds before the recording opens it
// (here: with the recording's short latency, the sound dropped) leaves the
// output at that latency, so the recording's sound starts with it.
//
// All talk with the sound server happens on a thread of the warm-up's own:
// neither the start nor the end waits for the server, so the thread that
// answers the user's key press never does.
#pragma once

#include <memory>
#include <string>

class PulseMonitorWarmUp {
public:
    // Starts listening, in the background, when source is the monitor of an
    // output; does nothing for any other source or when the server cannot be
    // reached. Returns at once.
    explicit PulseMonitorWarmUp(const std::string &source);
    // Stops listening; returns at once, the background thread closes the
    // stream and the connection.
    ~PulseMonitorWarmUp();
    PulseMonitorWarmUp(const PulseMonitorWarmUp &) = delete;
    PulseMonitorWarmUp &operator=(const PulseMonitorWarmUp &) = delete;

    // What the background thread has come to; for the log and the tests.
    enum class TState { Starting, Listening, NotAMonitor, Failed };
    TState State() const;

    struct TShared;

private:
    std::shared_ptr<TShared> shared_;
};
