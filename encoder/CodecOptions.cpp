/*
 * Sorts output option text into a TOutputSpec and later applies it to the opened encoder, muxer
 * and format contexts. Parsing accepts a name that some encoder, muxer or generic class knows,
 * which does not mean this output's own objects have it. The apply functions therefore pass over
 * names their object lacks, and WarnUnusedOptions repeats the same class lookups to report what
 * nobody took.
 */
#include "encoder/CodecOptions.h"

#include <cstdlib>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

#include "encoder/AvPtr.h"

namespace kav {

namespace {

// Walks every registered codec but counts encoders only, so an option known just to a decoder is
// still refused.
bool AnyEncoderHas(const char *name)
{
    void *it = nullptr;
    while (const AVCodec *c = av_codec_iterate(&it))
        if (av_codec_is_encoder(c) && ClassHas(c->priv_class, name))
            return true;
    return false;
}

bool AnyMuxerHas(const char *name)
{
    void *it = nullptr;
    while (const AVOutputFormat *f = av_muxer_iterate(&it))
        if (ClassHas(f->priv_class, name))
            return true;
    return false;
}

// Splits "name:v" into "name" and 'v' (0 when there is no specifier).
std::string BaseName(const std::string &name, char &spec)
{
    spec = 0;
    size_t colon = name.find(':');
    if (colon == std::string::npos)
        return name;
    // "preset:v" gives "preset" and 'v'; a bare trailing colon gives 0, as if no specifier stood
    // there. Only the first character after the colon counts.
    spec = colon + 1 < name.size() ? name[colon + 1] : 0;
    return name.substr(0, colon);
}

// Sets each extra option meant for kind ('v', 'a'; 0: only those without a
// specifier) on the first object whose class has it: the own object, else
// the generic one.
TStatus ApplyExtraOptions(const std::vector<TOption> &extra, char kind, const AVClass *ownClass, void *own,
                          const AVClass *genericClass, void *generic)
{
    for (const TOption &o : extra) {
        char sp = 0;
        const std::string base = BaseName(o.name, sp);
        // An option without a specifier goes on for every kind. With kind 0 each option that has a
        // specifier is skipped.
        if (sp && sp != kind)
            continue;
        TStatus st;
        // The own class is asked first, so a private option hides a generic one of the same name
        // and the value is set only once.
        if (ownClass && ClassHas(ownClass, base.c_str()))
            st = SetOption(own, base, o.value);
        else if (ClassHas(genericClass, base.c_str()))
            st = SetOption(generic, base, o.value);
        if (st.Failed())
            return st;
    }
    return 0;
}

bool EncoderTakes(const AVCodecContext *enc, const std::string &name)
{
    // enc may be null, for an output without that stream; it then takes nothing.
    return enc && ((enc->codec->priv_class && ClassHas(enc->codec->priv_class, name.c_str())) ||
                   ClassHas(avcodec_get_class(), name.c_str()));
}

}  // namespace

bool ClassHas(const AVClass *cls, const char *name)
{
    // The search wants an object whose first member points to its class. The address of cls serves
    // as such an object, so no codec or muxer need be opened to ask.
    return cls && av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

TStatus SetOption(void *obj, const std::string &name, const std::string &value)
{
    int ret = av_opt_set(obj, name.c_str(), value.c_str(), 0);
    if (ret < 0)
        return {ret, "Error setting option " + name + " to value " + value + ": " + ErrText(ret)};
    return ret;
}

TStatus ParseOutputSpec(const std::string &text, TOutputSpec &spec)
{
    TOptionList opts;
    std::string err;
    if (!ParseOptionPairs(text, opts, err))
        return {AVERROR(EINVAL), err};
    // A named option given twice keeps its last value, while extra keeps every entry in the order
    // given.
    for (const TOption &o : opts) {
        const std::string &n = o.name;
        if (n == "f")
            spec.format = o.value;
        else if (n == "c:v" || n == "vcodec" || n == "codec:v")
            spec.vcodec = o.value;
        else if (n == "c:a" || n == "acodec" || n == "codec:a")
            spec.acodec = o.value;
        else if (n == "b:v" || n == "b")
            spec.vbitrate = o.value;
        else if (n == "b:a" || n == "ab")
            spec.abitrate = o.value;
        else if (n == "pix_fmt")
            spec.pixfmt = o.value;
        else if (n == "g")
            spec.gop = o.value;
        else if (n == "vf" || n == "filter:v")
            spec.vf = o.value;
        else if (n == "strict")
            spec.strict = o.value;
        else if (n == "ar" || n == "ac") {
            char *end = nullptr;
            long v = std::strtol(o.value.c_str(), &end, 10);
            // The whole text must be a number from 1 to 1000000: "48000" passes, "44.1k" stops at
            // the dot and is refused. The upper bound also catches the clamped result of an
            // overflow and keeps the cast to int lossless.
            if (o.value.empty() || *end || v <= 0 || v > 1000000)
                return {AVERROR(EINVAL), "Invalid value '" + o.value + "' for option '" + n + "'"};
            (n == "ar" ? spec.sampleRate : spec.channels) = static_cast<int>(v);
        } else if (n == "r") {
            if (av_parse_video_rate(&spec.rate, o.value.c_str()) < 0 || spec.rate.num <= 0)
                return {AVERROR(EINVAL), "Invalid framerate value: " + o.value};
        } else {
            char sp = 0;
            const std::string base = BaseName(n, sp);
            const char *b = base.c_str();
            // The lookup uses the name without its specifier, but the message and the stored
            // option keep the full name, since the specifier is needed again when applying.
            if (!AnyEncoderHas(b) && !ClassHas(avcodec_get_class(), b) && !ClassHas(avformat_get_class(), b) &&
                !AnyMuxerHas(b))
                return {AVERROR_OPTION_NOT_FOUND, "Unrecognized option '" + n + "'."};
            spec.extra.push_back(o);
        }
    }
    return 0;
}

TStatus ApplyEncoderOptions(AVCodecContext *enc, char kind, const TOutputSpec &spec)
{
    const std::pair<const char *, std::string> named[] = {
        {"b", kind == 'v' ? spec.vbitrate : spec.abitrate},
        {"g", kind == 'v' ? spec.gop : std::string()},
        {"strict", spec.strict},
    };
    for (const auto &[name, value] : named) {
        // An empty value means the option was not given, so the encoder's default stands. For
        // audio the GOP entry is always empty.
        if (value.empty())
            continue;
        TStatus st = SetOption(enc, name, value);
        if (st.Failed())
            return st;
    }
    // Without private data there is no object to set private options on, so the class is dropped
    // too and only the generic one is tried.
    const AVClass *own = enc->priv_data ? enc->codec->priv_class : nullptr;
    return ApplyExtraOptions(spec.extra, kind, own, enc->priv_data, avcodec_get_class(), enc);
}

TStatus ApplyMuxerOptions(AVFormatContext *out, const std::vector<TOption> &extra)
{
    // Kind 0 keeps options such as "preset:v" away from the muxer.
    return ApplyExtraOptions(extra, 0, out->oformat->priv_class, out->priv_data, avformat_get_class(), out);
}

void WarnUnusedOptions(AVFormatContext *out, const AVCodecContext *v, const AVCodecContext *a,
                       const std::vector<TOption> &extra)
{
    for (const TOption &o : extra) {
        char sp = 0;
        const std::string base = BaseName(o.name, sp);
        // An option without a specifier counts as used when either encoder has it; with one, only
        // the matching encoder is asked.
        bool used =
            ((sp == 0 || sp == 'v') && EncoderTakes(v, base)) || ((sp == 0 || sp == 'a') && EncoderTakes(a, base));
        // The muxer and format context count only for options without a specifier, the same rule
        // ApplyMuxerOptions follows.
        if (!sp && ((out->oformat->priv_class && ClassHas(out->oformat->priv_class, base.c_str())) ||
                    ClassHas(avformat_get_class(), base.c_str())))
            used = true;
        if (!used)
            av_log(out, AV_LOG_WARNING,
                   "Codec AVOption %s (%s) specified for output file has not been used for any stream.\n",
                   o.name.c_str(), o.value.c_str());
    }
}

}  // namespace kav
