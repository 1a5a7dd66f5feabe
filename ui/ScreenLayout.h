// The toolkit's monitors in the terms of platform/ScreenGeometry.h: every
// window that hands a screen position to a recording converts it here.
#pragma once

#include "platform/ScreenGeometry.h"

class QScreen;

// A monitor's logical rectangle and its factor to root pixels.
TLogicalScreen LogicalScreenOf(const QScreen *screen);
// The primary monitor's rectangle in root pixels (the first monitor when
// none is marked primary; the root window without monitors).
TRect PrimaryScreenRootRect();
