// Waiting in tests with the Qt event loop running, so that what the test
// drives (its windows, its D-Bus services, the streams it reads) keeps
// working meanwhile.
#pragma once

#include <chrono>
#include <functional>

#include <qtestsupport_core.h>

// Runs the event loop until done() holds, at most for limit; true when it
// held.
inline bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// Runs the event loop for d.
inline void SpinFor(std::chrono::milliseconds d)
{
    QTest::qWait(static_cast<int>(d.count()));
}
