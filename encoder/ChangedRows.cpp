/*
 * Carries a set of row spans through a packet to the decoded frame as one text entry of string
 * metadata. The writer packs it into side data and the reader parses it from the frame, so a
 * change of the format must be made on both sides.
 */
#include "encoder/ChangedRows.h"

#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace kav {

namespace {

constexpr char kKey[] = "changed_rows";

}  // namespace

// The value lists the spans as "top-bottom" separated by commas; empty when
// nothing changed.
int SetChangedRows(AVPacket *pkt, const TRowSpans &rows)
{
    std::string text;
    for (const TRowSpan &s : rows.Spans()) {
        if (!text.empty())
            text += ',';
        text += std::to_string(s.Top) + '-' + std::to_string(s.Bottom);
    }
    // Rows 0-16 and 40-48 give "0-16,40-48".
    AVDictionary *dict = nullptr;
    int ret = av_dict_set(&dict, kKey, text.c_str(), 0);
    if (ret < 0)
        return ret;
    size_t size = 0;
    uint8_t *data = av_packet_pack_dictionary(dict, &size);
    av_dict_free(&dict);
    if (!data)
        return AVERROR(ENOMEM);
    ret = av_packet_add_side_data(pkt, AV_PKT_DATA_STRINGS_METADATA, data, size);
    // The packet owns data only once the call succeeds.
    if (ret < 0)
        av_free(data);
    return ret;
}

bool ChangedRowsOf(const AVFrame *frame, TRowSpans *rows)
{
    const AVDictionaryEntry *e = av_dict_get(frame->metadata, kKey, nullptr, 0);
    // No entry means unknown; an entry with empty text returns true with no spans.
    if (!e)
        return false;
    rows->Clear();
    for (const char *p = e->value; *p;) {
        int top = 0, bottom = 0, used = 0;
        if (std::sscanf(p, "%d-%d%n", &top, &bottom, &used) != 2)
            return false;
        rows->Add(top, bottom);
        p += used;
        if (*p == ',')
            ++p;
    }
    return true;
}

}  // namespace kav
