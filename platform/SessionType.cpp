#include "platform/SessionType.h"

#include <cstdlib>
#include <cstring>

bool IsWaylandSession(const char *sessionType, const char *waylandDisplay)
{
    // A compositor started from a text console keeps the console's "tty".
    if (sessionType && (std::strcmp(sessionType, "wayland") == 0 || std::strcmp(sessionType, "x11") == 0))
        return std::strcmp(sessionType, "wayland") == 0;
    return waylandDisplay && *waylandDisplay;
}

bool IsWaylandSession()
{
    return IsWaylandSession(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
}
