// Input formats that the engine opens itself, outside libavformat's demuxer
// list. A format here is driven only through the callbacks below and its
// AVClass options, so it never touches libavformat's private demuxer fields.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

// An input that goes on but has something to tell the user (its sound went
// away, say) sets these keys of its context's metadata and raises
// AVFMT_EVENT_FLAG_METADATA_UPDATED in its event flags, inside read_packet:
// the text, or a number of its own that names the notice (decimal, not 0),
// or both. The engine hands them to its OnNotice event (TInputNotice) and
// removes them from the metadata.
constexpr const char *kInputNoticeKey = "notice";
constexpr const char *kInputNoticeCodeKey = "notice_code";

// One record per format, usually a static instance. The engine opens an input
// of this format as follows:
//   - allocates an AVFormatContext (iformat and oformat stay null), sets its
//     url to the input name and its flags (AVFMT_FLAG_NONBLOCK when asked);
//   - allocates priv_data_size zeroed bytes as priv_data, stores priv_class in
//     its first member, applies the option defaults and then the input
//     options of the task (the format's private options);
//   - calls read_header; streams are created with avformat_new_stream;
//   - calls read_packet until end of file or an error (AVERROR(EAGAIN) means
//     "nothing yet, read again");
//   - calls read_close exactly once when read_header succeeded, and also when
//     read_header failed (read_close must be safe on a half-open context);
//   - frees the private options and priv_data, then the context.
struct TInputFormat {
    const char *name = nullptr;
    const char *long_name = nullptr;
    int flags = 0;  // AVFMT_* flags, e.g. AVFMT_NOFILE
    const AVClass *priv_class = nullptr;
    int priv_data_size = 0;
    int (*read_header)(AVFormatContext *s) = nullptr;
    int (*read_packet)(AVFormatContext *s, AVPacket *pkt) = nullptr;
    int (*read_close)(AVFormatContext *s) = nullptr;
    TInputFormat *next = nullptr;  // link of the list of additional formats
};

// The list of additional input formats. Appending a record that is already in
// the list keeps one entry. Lookup compares names exactly (case included).
// Both functions are meant for the main thread during start-up and task set-up.
void AddAdditionalInputFormat(TInputFormat *fmt);
const TInputFormat *FindAdditionalInputFormat(const char *name);
// The first record of the list (for searching the private option classes).
const TInputFormat *FirstAdditionalInputFormat();
