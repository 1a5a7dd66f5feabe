// The stall guard: a watch thread that checks that the main thread's event
// loop keeps answering. When it does not answer for kReportMs or longer, one
// line goes to the log (standard error) once it answers again:
//
//     kestrova: the main thread did not answer for 1234 ms (step: starting the recording)
//
// The step is the innermost TMainThreadStep marked while it hung.
//
// For tests, with KESTROVA_TEST_HOOKS=1 in the environment, SIGUSR1 blocks
// the main thread on purpose for KESTROVA_TEST_STALL_MS milliseconds (3000
// when unset).
#pragma once

#include <memory>

class TStallGuard {
public:
    static constexpr int kReportMs = 250;

    // Starts watching; on the main thread, once the application object
    // exists. The watch begins with the event loop's first answer, so the
    // start-up before it is not counted.
    TStallGuard();
    // Stops the watch thread.
    ~TStallGuard();
    TStallGuard(const TStallGuard &) = delete;
    TStallGuard &operator=(const TStallGuard &) = delete;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};
