// Fake device inputs for the engine: the pieces tests put together into a
// camera or a sound input of their own, registered as additional input
// formats.
#pragma once

#include <cstddef>

#include "encoder/InputFormat.h"

extern "C" {
#include <libavformat/avformat.h>
}

// An option class of the category (a camera's or a sound input's, so that
// the engine takes the input for a device).
AVClass FakeDeviceClass(const char *name, AVClassCategory category);
// A format record of name with the class, header and packet callbacks, a
// private context of privSize bytes (the class pointer first) and a close
// that does nothing.
TInputFormat MakeFakeDevice(const char *name, const AVClass *cls, int (*header)(AVFormatContext *),
                            int (*packet)(AVFormatContext *, AVPacket *), size_t privSize);
// The one stream of a fake device, stamped in microseconds: a camera's grey
// pictures of kFakeWidth x kFakeHeight at 15 a second, or a sound input's
// 16-bit stereo sound at 44100 Hz.
constexpr int kFakeWidth = 160, kFakeHeight = 120;
int AddFakeStream(AVFormatContext *s, bool camera);
// A grey picture for the camera's stream in pkt; its size or an error code.
int FakePicture(AVPacket *pkt, int gray);
