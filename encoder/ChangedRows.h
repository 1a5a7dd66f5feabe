// Which rows of a raw picture changed since the stream's previous picture.
// A capture device says so in its packets (string metadata, which the
// decoder copies into the frame's metadata), so that the conversion can
// leave the rest of the previous picture as it was.
#pragma once

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

#include "platform/RowSpans.h"

namespace kav {

// Marks pkt with the rows that changed (none: the picture is the previous
// one). Returns 0 or a negative FFmpeg error code.
int SetChangedRows(AVPacket *pkt, const TRowSpans &rows);
// The changed rows of a decoded picture; false when it does not say (any
// row may have changed).
bool ChangedRowsOf(const AVFrame *frame, TRowSpans *rows);

}  // namespace kav
