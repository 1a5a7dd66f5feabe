// The step the main thread is in, for the stall guard's log line: a scope
// marker names the known long steps of the main thread (starting a
// recording, finishing its file, a dialog's own loop).
//
//     TMainThreadStep step("finishing the recording's file");
//
// Markers nest: the innermost one is the step. Names must outlive the
// marker (string literals). Markers are set on the main thread; the current
// step can be read from any thread.
#pragma once

class TMainThreadStep {
public:
    explicit TMainThreadStep(const char *name);
    ~TMainThreadStep();
    TMainThreadStep(const TMainThreadStep &) = delete;
    TMainThreadStep &operator=(const TMainThreadStep &) = delete;

    // The innermost marked step now, or null when none is marked. Any thread.
    static const char *Current();

private:
    const char *outer_;
};
