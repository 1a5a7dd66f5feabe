// Which kind of desktop session this process runs in.
#pragma once

// Wayland or X11: XDG_SESSION_TYPE says so when it is "wayland" or "x11";
// otherwise (unset, or "tty" when the compositor was started from a text
// console) a set WAYLAND_DISPLAY makes it a Wayland session.
// (Null texts stand for unset variables.)
bool IsWaylandSession(const char *sessionType, const char *waylandDisplay);
// The same for this process's environment.
bool IsWaylandSession();
