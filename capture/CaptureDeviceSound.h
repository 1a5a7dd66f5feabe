// The sound side of the capture device, beyond what CaptureDeviceContext.h
// declares for the open, read and close flow.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

#include "capture/CaptureNotices.h"
#include "platform/PulseWaveIn.h"

struct Tgdi_capture;
struct TWaveInput;

// The sound input cycles this many buffers.
constexpr int kWaveBufferCount = 4;
// Limits of the sound options: a sound server's channel maximum, and buffers
// of at most 16 MiB (over a minute of 48 kHz stereo). A rate the server
// cannot take is refused by the server.
constexpr int kMaxWaveChannels = 32;
constexpr int kMaxWaveBufferSize = 16 << 20;

// Bytes of one sample frame of the context's sound format (at least 1).
int wave_block_align(const Tgdi_capture *ctx);
// Bytes of each sound buffer: wave_bufsize rounded down to whole sample
// frames, at least one frame.
uint32_t wave_buffer_length(const Tgdi_capture *ctx);
// What the open returns when the sound input to mix in (the mix_audio
// option) is not there or would not open; the one the input name names
// gives AVERROR(ENODEV) or AVERROR(EIO).
constexpr int kMixedInputFailed = AVERROR(ENXIO);
// Hands the input's next buffer to its device and moves the ring index on.
// False when the input is not usable, or when it refused the buffer (then
// the device is stopped with AVERROR(EIO), or, where the sound outlives a
// loss, the input is lost). Called by the open, by the sound callback and by
// the thread that reopens a lost input only.
bool requeue_wave_buffer(TWaveInput *input);
// Keeps the sound in its place while the picture goes on, at each picture
// (untilUs: its time). While the sound input is away, queues silence from the
// end of the last sound packet up to untilUs. Returns the notice to tell the
// user (SoundGone once after a loss, SoundBack once the input records
// again; of a mix's inputs, the codes that name the input), or NoNotice.
// In a mix, silence fills the sound's place only while neither input
// records. Reader thread.
TCaptureNotice fill_lost_sound(Tgdi_capture *ctx, int64_t untilUs);
// Without a picture of its own, beside a camera (wall-clock stamps): while
// the sound input is away, fill_lost_sound up to the sound's clock now (the
// time since the first sound, less the pauses), so that silence keeps pace
// with the wall clock as the camera's pictures do. *waitUs: how long the
// reader may wait for a packet before it calls again (one buffer's duration
// while the input is away). Reader thread.
TCaptureNotice fill_lost_sound_by_clock(Tgdi_capture *ctx, int64_t *waitUs);
// True where a lost sound input leaves silence in its place and is looked
// for again: beside the device's own picture or a camera's (wall-clock
// stamps). Otherwise a loss ends the input as at the end of a file.
bool wave_outlives_loss(const Tgdi_capture *ctx);
// How often the sound input that went away is looked for again.
constexpr int kWaveReopenIntervalMs = 500;
// The sound server's text for one of its error codes. Thread-safe.
std::string wave_error_text(int code);
