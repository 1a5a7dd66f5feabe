// The output options of a task and how they reach the encoders, the muxer
// and the format contexts. Every option set by name goes through SetOption,
// so that a refused value reads the same wherever it was given.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "encoder/OptionParser.h"
#include "encoder/TaskStatus.h"

namespace kav {

// The output options, sorted.
struct TOutputSpec {
    std::string format;
    std::string vcodec, acodec;
    std::string vbitrate, abitrate;
    std::string pixfmt, gop, vf, strict;
    int sampleRate = 0, channels = 0;
    AVRational rate{0, 1};
    std::vector<TOption> extra;  // encoder, codec or muxer options
};

// Reads the output option text ("-c:v libx264 -b:v 1000k ..."). An option
// that no encoder, codec, format context or muxer has is refused.
TStatus ParseOutputSpec(const std::string &text, TOutputSpec &spec);

// True when the class (or the object whose class it is) has an option of
// that name.
bool ClassHas(const AVClass *cls, const char *name);

// Sets option name of obj (an object with an AVClass) to value; the failure
// says "Error setting option <name> to value <value>: <reason>".
TStatus SetOption(void *obj, const std::string &name, const std::string &value);

// Applies the options of spec that concern an encoder of the given kind ('v'
// or 'a'): its bit rate (and for video its GOP size), -strict, then the
// extra options the encoder's own class or the generic codec class has. An
// option the encoder lacks is left for WarnUnusedOptions.
TStatus ApplyEncoderOptions(AVCodecContext *enc, char kind, const TOutputSpec &spec);

// Applies the extra options without a stream specifier that the muxer or the
// format context has.
TStatus ApplyMuxerOptions(AVFormatContext *out, const std::vector<TOption> &extra);

// An option that no encoder of the output has (e.g. "-preset" with "mpeg4")
// only draws a warning, as in ffmpeg.
void WarnUnusedOptions(AVFormatContext *out, const AVCodecContext *v, const AVCodecContext *a,
                       const std::vector<TOption> &extra);

}  // namespace kav
