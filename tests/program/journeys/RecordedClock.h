// The test's clock (JourneyScreen.h) read back from a recording, as a player
// decodes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One decoded picture: its time in the file and the monotonic ms its clock
// showed (-1 when unreadable).
struct Picture {
    double pts;
    int64_t clockMs;
};

// The pictures of a file whose clock blocks are at (x, y) of the picture.
std::vector<Picture> ReadClock(const std::string &file, int x, int y, int64_t base);
