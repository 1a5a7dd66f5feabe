/*
 * One atomic pointer holds the innermost name; each marker swaps its own in and later restores the
 * previous one.
 */
#include "platform/MainThreadStep.h"

#include <atomic>

namespace {

std::atomic<const char *> g_step{nullptr};

}  // namespace

TMainThreadStep::TMainThreadStep(const char *name) : outer_(g_step.exchange(name)) {}

TMainThreadStep::~TMainThreadStep()
{
    g_step.store(outer_);
}

const char *TMainThreadStep::Current()
{
    return g_step.load();
}
