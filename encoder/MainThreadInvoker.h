// How the engine reaches the thread that owns it (the "main thread"). The
// engine knows nothing of windows or event loops; whoever owns the engine
// supplies an invoker: a Qt one under the application's event loop, or
// TQueueInvoker in programs without one.
#pragma once

#include <deque>
#include <functional>

#include "platform/Guarded.h"

class TMainThreadInvoker {
public:
    virtual ~TMainThreadInvoker() = default;
    // Runs fn on the main thread soon, without waiting for it. Must be
    // callable from any thread (thread-safe). fn may never run when the
    // program ends first; the engine does not rely on it running.
    virtual void Post(std::function<void()> fn) = 0;
};

// An invoker for programs without an event loop: Post queues, and the main
// thread runs the queue when it calls RunPending.
class TQueueInvoker : public TMainThreadInvoker {
public:
    // Thread-safe.
    void Post(std::function<void()> fn) override;
    // Runs every queued call (also those queued meanwhile); returns how many
    // ran. Main thread only.
    int RunPending();

private:
    TGuarded<std::deque<std::function<void()>>> m_queue;
};
