// The toolkit's monitors in the terms of recording/ScreenArea.h: every
// window that hands a screen position to a recording converts it here.
#pragma once

#include "recording/ScreenArea.h"

class QScreen;

// A monitor's logical rectangle and its factor to root pixels.
TMonitor LogicalScreenOf(const QScreen *screen);
// The primary monitor's rectangle in root pixels (the first monitor when
// none is marked primary; the root window without monitors).
TScreenArea PrimaryScreenRootRect();
