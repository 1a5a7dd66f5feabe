// The screen and sound capture device "gdicapture": an input format that the
// engine opens by name ("-f gdicapture") with an input name of the form
// "video=<window id>:audio=<sound device>".
#pragma once

#include "encoder/InputFormat.h"

// The format record of the device.
extern TInputFormat gdi_capture_format;

// Adds the device to the engine's list of additional input formats (once;
// a second call changes nothing). Main thread, at start-up.
void register_gdi_capture();
