// The session the windows run in, as far as they need to know it: the kind
// of desktop, and the names of the main thread's long steps for the stall
// guard's log line (platform/MainThreadStep.h).
#pragma once

#include <functional>

// True on a Wayland desktop, false on X11 (platform/SessionType.h).
bool IsWaylandDesktop();
// Runs step on the main thread marked as the named step while it runs;
// name must outlive it (a string literal).
void RunNamedStep(const char *name, const std::function<void()> &step);
