// The engine's way to the main thread under the Qt event loop.
#pragma once

#include "encoder/MainThreadInvoker.h"

class TQtMainThreadInvoker : public TMainThreadInvoker {
public:
    // Thread-safe: queues fn to the application object, whose thread is the
    // main thread. Does nothing when there is no application object.
    void Post(std::function<void()> fn) override;
};
