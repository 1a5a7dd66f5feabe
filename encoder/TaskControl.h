// What a running task needs from the engine: the stop, pause and preview
// switches and the event routines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "encoder/EncoderTypes.h"
#include "platform/Guarded.h"

namespace kav {

// The switches are set by the main thread (stop also by the worker when an
// input fails) and read by the worker and the reader threads.
struct TTaskControl {
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> preview{false};
    // Time paused so far, in µs, added at each resume; pausedSince: when the
    // pause that runs began (main thread only).
    std::atomic<int64_t> pausedUs{0};
    int64_t pausedSince = 0;
    int progressIntervalMs = 500;
    int previewIntervalMs = 100;
    // The task ends, its file finished, when the output's filesystem has
    // less room than this; 0: no limit.
    int64_t minFreeBytes = 0;
    // Called on the worker thread; the engine hands them to the main thread.
    std::function<void(const TProgressInfo &)> progress;
    std::function<void(const TPreviewInfo &)> previewFrame;
    // What an input has to tell the user while the task goes on.
    std::function<void(const TInputNotice &)> notice;
    // Readers wait here while paused; woken after stop or paused changed.
    struct Nothing {};
    TGuarded<Nothing> wake;
    void Notify() { wake.NotifyAll(); }
};

}  // namespace kav
