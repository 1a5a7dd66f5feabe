// Ending the program the way the main window's close button does, when the
// request comes from outside: SIGTERM, SIGINT, SIGHUP or the end of the
// desktop session.
#pragma once

#include <functional>

// Installs the signal handlers; the main window is closed from the event loop.
void InstallShutdownHandlers();
// Closes open modal windows, then the main window (which saves the settings).
void CloseMainWindow();
// What finishes a recording that still runs when the program ends without
// its event loop (the display went away); cleared with an empty function.
void OnAbruptExit(std::function<void()> finishRecording);
