// Gets the monitor of an output delivering at once.
//
// An output plays ahead by its latency, seconds when its players ask for
// long queues, and its monitor hands out what it mixes. A recording that
// opens the monitor lowers that latency, but what was mixed ahead before it
// opened is never handed to it: it gets nothing for up to the old latency.
// Listening on the monitor a few seconds before the recording opens it
// (here: with the recording's short latency, the sound dropped) leaves the
// output at that latency, so the recording's sound starts with it.
#pragma once

#include <memory>
#include <string>

struct pa_stream;
class PulseConnection;

class PulseMonitorWarmUp {
public:
    // Starts listening when source is the monitor of an output; does
    // nothing for any other source or when the server cannot be reached.
    // Not thread-safe.
    explicit PulseMonitorWarmUp(const std::string &source);
    // Stops listening. Not thread-safe.
    ~PulseMonitorWarmUp();
    PulseMonitorWarmUp(const PulseMonitorWarmUp &) = delete;
    PulseMonitorWarmUp &operator=(const PulseMonitorWarmUp &) = delete;

    // Whether it listens.
    bool Listening() const { return stream_ != nullptr; }

private:
    std::unique_ptr<PulseConnection> conn_;
    pa_stream *stream_ = nullptr;
};
