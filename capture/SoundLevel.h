// The level of the sound the capture device records, for the meter beside
// the elapsed time: the peak of each buffer that goes into the recording, of
// each sound input (two where two are mixed).
#pragma once

#include <cstdint>

namespace sound_level {

// Sound inputs whose levels are kept at the most.
constexpr int kMaxInputs = 2;

// The peak of interleaved samples as a part of full scale, 0 to 1: unsigned
// 8-bit (silent at 128) or signed 16-bit little-endian.
double Peak(const uint8_t *data, int64_t bytes, int bitsPerSample);

// Sound thread: the peak of input's latest buffer recorded (0 for one left
// out by a pause).
void Publish(int input, double peak);
// The sound inputs opened (each at level 0 until its first buffer; at most
// kMaxInputs), or closed.
void Opened(int inputs);
void Closed();

// Any thread: how many inputs are open (0 while none).
int Inputs();
// Any thread: the level of input's latest buffer; 0 when none came for a
// second (the input went quiet or away); -1 while that input is not open.
double Latest(int input = 0);

}  // namespace sound_level
