/*
 * Lets a test wait for an encoder while it keeps delivering the notices queued for its own thread,
 * and counts the process's open descriptors and threads through /proc.
 */
#include "support/EngineTestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

int EntriesIn(const char *folder)
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

bool PumpUntilIdle(TFFEncoder &enc, TQueueInvoker &inv, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        inv.RunPending();
        if (!enc.Running()) {
            // The worker marks itself done before it hands the invoker the
            // end notices; a waiting Stop delivers whatever is still queued.
            enc.Stop(true);
            inv.RunPending();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Timed out: the encoder is still running and has not been stopped.
    return false;
}

void PumpFor(TQueueInvoker &inv, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        inv.RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Delivers what arrived during the last sleep, and runs once even when ms is 0.
    inv.RunPending();
}

int OpenFdCount()
{
    // Includes the descriptor that reads the folder, so compare two counts rather than rely on
    // one.
    return EntriesIn("/proc/self/fd");
}

int ThreadCount()
{
    return EntriesIn("/proc/self/task");
}
