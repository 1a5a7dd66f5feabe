// The level of the sound the capture device records, for the meter beside
// the elapsed time: the peak of each buffer that goes into the recording.
#pragma once

#include <cstdint>

namespace sound_level {

// The peak of interleaved samples as a part of full scale, 0 to 1: unsigned
// 8-bit (silent at 128) or signed 16-bit little-endian.
double Peak(const uint8_t *data, int64_t bytes, int bitsPerSample);

// Sound thread: the peak of the latest buffer recorded (0 for one left out
// by a pause).
void Publish(double peak);
// The sound input opened (level 0 until its first buffer) or closed.
void Opened();
void Closed();

// Any thread: the level of the latest buffer; 0 when none came for a second
// (the input went quiet or away); -1 while no sound input is open.
double Latest();

}  // namespace sound_level
