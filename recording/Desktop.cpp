/*
 * Forwards the session query and runs a step under a TMainThreadStep.
 */
#include "recording/Desktop.h"

#include "platform/MainThreadStep.h"
#include "platform/SessionType.h"

bool IsWaylandDesktop()
{
    return IsWaylandSession();
}

void RunNamedStep(const char *name, const std::function<void()> &step)
{
    // Outlives step, even on an exception.
    TMainThreadStep marked(name);
    step();
}
