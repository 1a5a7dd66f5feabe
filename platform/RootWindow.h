// The root window of the X display as a whole: its rectangle and a picture
// of it, for callers that must not see Xlib.
//
// Thread-safe: each call uses the calling thread's own connection.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ScreenGeometry.h"

// The root window's rectangle (0, 0, width, height); empty without a server.
TRect RootWindowRect();

// What the root window shows now, one 0xffRRGGBB word per pixel, row by row,
// width x height of *rect (the root's rectangle). False when it cannot be
// read.
bool GrabRootPicture(std::vector<uint32_t> &pixels, TRect *rect);
