// Setting up the output of a task: option parsing, decoders of the chosen
// input streams, encoders, output streams and the output file.
#include <cstdio>
#include <cstring>

#include "encoder/EncodeTask.h"
#include "encoder/ImageProbe.h"
#include "encoder/Mp4Finish.h"
#include "encoder/OptionParser.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace kav {

// The parsed options of one output. An empty string, a zero sampleRate or channels, or a rate with
// numerator 0 means the option was not given, and the encoder setup then falls back to the input's
// values or the encoder's defaults.
struct TOutputSpec {
    std::string format;
    std::string vcodec, acodec;
    std::string vbitrate, abitrate;
    std::string pixfmt, gop, vf, strict;
    int sampleRate = 0, channels = 0;
    AVRational rate{0, 1};
    std::vector<TOption> extra;  // encoder, codec or muxer options
};

namespace {

const AVClass *CodecClass()
{
    return avcodec_get_class();
}

// Asks a class for an option without having an object of it: AV_OPT_SEARCH_FAKE_OBJ makes
// av_opt_find treat the address of the class pointer as the object. A null class has no options.
// Child classes are not searched, so a private option is not found through the generic class.
bool ClassHas(const AVClass *cls, const char *name)
{
    return cls && av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

bool AnyEncoderHas(const char *name)
{
    void *it = nullptr;
    while (const AVCodec *c = av_codec_iterate(&it))
        if (av_codec_is_encoder(c) && ClassHas(c->priv_class, name))
            return true;
    return false;
}

// Splits "name:v" into "name" and 'v' (0 when there is no specifier).
std::string BaseName(const std::string &name, char &spec)
{
    spec = 0;
    // "preset:v" gives "preset" and 'v', "profile:v:0" also gives 'v' with the rest dropped, and
    // "preset:" gives 0 as if it had no specifier.
    size_t colon = name.find(':');
    if (colon == std::string::npos)
        return name;
    spec = colon + 1 < name.size() ? name[colon + 1] : 0;
    return name.substr(0, colon);
}

// Sorts the pairs into the fields of spec. A repeated option overwrites the earlier value, while
// those in extra are all kept in their order, so the last one set wins there too. Names only have
// to be known to some encoder or muxer here; whether this output uses them is found out later.
int ParseOutputSpec(const std::string &text, TOutputSpec &spec, std::string &err)
{
    TOptionList opts;
    if (!ParseOptionPairs(text, opts, err))
        return AVERROR(EINVAL);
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
            // The whole text has to be a number: "44100" passes, while "48k" leaves end at the 'k'
            // and fails. The upper bound also keeps the cast to int from overflowing.
            if (o.value.empty() || *end || v <= 0 || v > 1000000) {
                err = "Invalid value '" + o.value + "' for option '" + n + "'";
                return AVERROR(EINVAL);
            }
            (n == "ar" ? spec.sampleRate : spec.channels) = static_cast<int>(v);
        } else if (n == "r") {
            // av_parse_video_rate takes fractions and names as well as whole numbers, so
            // "30000/1001" stays exact.
            if (av_parse_video_rate(&spec.rate, o.value.c_str()) < 0 || spec.rate.num <= 0) {
                err = "Invalid framerate value: " + o.value;
                return AVERROR(EINVAL);
            }
        } else {
            char sp = 0;
            std::string base = BaseName(n, sp);
            const char *b = base.c_str();
            // The encoders and the two generic classes are asked first; the muxers' private
            // options are walked through only when none of them knows the name.
            if (AnyEncoderHas(b) || ClassHas(CodecClass(), b) || ClassHas(avformat_get_class(), b)) {
                spec.extra.push_back(o);
            } else {
                bool muxer = false;
                void *it = nullptr;
                while (const AVOutputFormat *f = av_muxer_iterate(&it))
                    if (ClassHas(f->priv_class, b)) {
                        muxer = true;
                        break;
                    }
                if (!muxer) {
                    err = "Unrecognized option '" + n + "'.";
                    return AVERROR_OPTION_NOT_FOUND;
                }
                spec.extra.push_back(o);
            }
        }
    }
    return 0;
}

// Applies the extra options that concern an encoder of the given kind ('v'
// or 'a'): the encoder's own options, then the generic codec options. An
// option the encoder lacks only draws a warning, as in ffmpeg.
int ApplyCodecOptions(AVCodecContext *enc, char kind, const std::vector<TOption> &extra, std::string &err)
{
    for (const TOption &o : extra) {
        char sp = 0;
        std::string base = BaseName(o.name, sp);
        // An option without a specifier is offered to both encoders; "preset:v" is passed over
        // when kind is 'a'.
        if (sp && sp != kind)
            continue;
        int ret = AVERROR_OPTION_NOT_FOUND;
        // The private class comes first, so an encoder's own option hides a generic one of the
        // same name. Private options live in priv_data, which avcodec_alloc_context3 has already
        // allocated for the chosen codec, so they can be set before the encoder is opened.
        if (enc->priv_data && enc->codec->priv_class && ClassHas(enc->codec->priv_class, base.c_str()))
            ret = av_opt_set(enc->priv_data, base.c_str(), o.value.c_str(), 0);
        else if (ClassHas(CodecClass(), base.c_str()))
            ret = av_opt_set(enc, base.c_str(), o.value.c_str(), 0);
        else
            continue;  // another encoder's option: see WarnUnusedOptions
        if (ret < 0) {
            err = "Error setting option " + base + " to value " + o.value + ": " + ErrText(ret);
            return ret;
        }
    }
    return 0;
}

// A null encoder takes nothing, which covers an output without video or without sound.
bool EncoderTakes(const AVCodecContext *enc, const std::string &name)
{
    return enc && ((enc->codec->priv_class && ClassHas(enc->codec->priv_class, name.c_str())) ||
                   ClassHas(CodecClass(), name.c_str()));
}

// An option that no encoder of the output has (e.g. "-preset" with "mpeg4")
// only draws a warning, as in ffmpeg.
void WarnUnusedOptions(AVFormatContext *out, const AVCodecContext *v, const AVCodecContext *a,
                       const std::vector<TOption> &extra)
{
    for (const TOption &o : extra) {
        char sp = 0;
        std::string base = BaseName(o.name, sp);
        bool used = ((sp == 0 || sp == 'v') && EncoderTakes(v, base)) || ((sp == 0 || sp == 'a') && EncoderTakes(a, base));
        // Only an option without a specifier can be meant for the muxer, matching the loop in
        // SetOutput that sets the muxer's options. Without this test "-movflags" would draw the
        // warning although the MP4 muxer uses it.
        if (!sp && ((out->oformat->priv_class && ClassHas(out->oformat->priv_class, base.c_str())) ||
                    ClassHas(avformat_get_class(), base.c_str())))
            used = true;
        if (!used)
            av_log(out, AV_LOG_WARNING,
                   "Codec AVOption %s (%s) specified for output file has not been used for any stream.\n",
                   o.name.c_str(), o.value.c_str());
    }
}

// An empty value means the option was not given and leaves the encoder's default. The text goes to
// av_opt_set unparsed, so suffixes work: "2M" for b sets 2000000.
int SetCodecOption(AVCodecContext *enc, const char *name, const std::string &value, std::string &err)
{
    if (value.empty())
        return 0;
    int ret = av_opt_set(enc, name, value.c_str(), 0);
    if (ret < 0)
        err = std::string("Error setting option ") + name + " to value " + value + ": " + ErrText(ret);
    return ret;
}

const AVCodec *FindEncoder(const std::string &name, AVMediaType type, AVCodecID fallback, std::string &err)
{
    const AVCodec *c = name.empty() ? avcodec_find_encoder(fallback) : avcodec_find_encoder_by_name(name.c_str());
    // The type check refuses an encoder of the wrong kind, such as "aac" given for the video.
    if (!c || c->type != type) {
        err = name.empty() ? "No default encoder for the output format" : "Unknown encoder '" + name + "'";
        return nullptr;
    }
    return c;
}

}  // namespace

// Picks the first video and the first audio stream over all inputs and opens a decoder for each.
// The two may come from different inputs: with a picture-only input 0 and a sound-only input 1,
// m_vIn is 0 and m_aIn is 1. One kind may be missing, but not both.
int TEncodeTask::OpenDecoders(std::string &err)
{
    m_vIn = m_vSt = m_aIn = m_aSt = -1;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        AVFormatContext *ic = m_inputs[i]->ctx;
        for (unsigned s = 0; s < ic->nb_streams; ++s) {
            AVMediaType t = ic->streams[s]->codecpar->codec_type;
            if (t == AVMEDIA_TYPE_VIDEO && m_vIn < 0) {
                m_vIn = static_cast<int>(i);
                m_vSt = static_cast<int>(s);
            } else if (t == AVMEDIA_TYPE_AUDIO && m_aIn < 0) {
                m_aIn = static_cast<int>(i);
                m_aSt = static_cast<int>(s);
            }
        }
    }
    if (m_vIn < 0 && m_aIn < 0) {
        err = "The input has no video or audio stream";
        return AVERROR_STREAM_NOT_FOUND;
    }
    auto open = [&](int in, int st, CodecCtxPtr &dec) -> int {
        // A missing kind is no error; its decoder just stays empty.
        if (in < 0)
            return 0;
        AVStream *s = m_inputs[in]->ctx->streams[st];
        const AVCodec *codec = avcodec_find_decoder(s->codecpar->codec_id);
        if (!codec) {
            err = std::string("No decoder for the input stream codec ") + avcodec_get_name(s->codecpar->codec_id);
            return AVERROR_DECODER_NOT_FOUND;
        }
        dec.reset(avcodec_alloc_context3(codec));
        if (!dec)
            return AVERROR(ENOMEM);
        int ret = avcodec_parameters_to_context(dec.get(), s->codecpar);
        if (ret >= 0) {
            // Tells the decoder the unit of the packets' timestamps; the codec parameters do not
            // carry it.
            dec->pkt_timebase = s->time_base;
            ret = avcodec_open2(dec.get(), codec, nullptr);
        }
        if (ret < 0) {
            err = std::string("Error while opening decoder for input stream: ") + ErrText(ret);
            // Drops the half-set-up decoder, so a non-null one is an opened one.
            dec.reset();
        }
        return ret;
    };
    int ret = open(m_vIn, m_vSt, m_vDec);
    if (ret >= 0)
        ret = open(m_aIn, m_aSt, m_aDec);
    return ret;
}

// Sets up the encoder from the input stream and spec, opens it and then adds its output stream.
// Needs m_vIn and m_vSt from OpenDecoders and an allocated m_out. On an error the encoder may be
// left behind; SetOutput's fail frees it.
int TEncodeTask::OpenVideoEncoder(const AVCodec *codec, const TOutputSpec &spec, std::string &err)
{
    AVStream *in = m_inputs[m_vIn]->ctx->streams[m_vSt];
    m_vEnc.reset(avcodec_alloc_context3(codec));
    if (!m_vEnc)
        return AVERROR(ENOMEM);
    AVCodecContext *enc = m_vEnc.get();
    enc->width = in->codecpar->width;
    enc->height = in->codecpar->height;
    enc->sample_aspect_ratio = in->codecpar->sample_aspect_ratio;
    if (!spec.pixfmt.empty()) {
        enc->pix_fmt = av_get_pix_fmt(spec.pixfmt.c_str());
        if (enc->pix_fmt == AV_PIX_FMT_NONE) {
            err = "Unknown pixel format requested: " + spec.pixfmt + ".";
            return AVERROR(EINVAL);
        }
    } else {
        // Without a request the encoder's first listed format is taken, and the input's own only
        // if the encoder lists none.
        enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : static_cast<AVPixelFormat>(in->codecpar->format);
    }
    // An encoder without a list gives nothing to check against, so the chosen format is passed on
    // to avcodec_open2 as it is.
    if (codec->pix_fmts) {
        bool ok = false;
        for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            ok = ok || *p == enc->pix_fmt;
        if (!ok) {
            err = std::string("Incompatible pixel format '") + av_get_pix_fmt_name(enc->pix_fmt) +
                  "' for codec '" + codec->name + "'";
            return AVERROR(EINVAL);
        }
    }
    // The rate comes from the first usable source: the "-r" option, the stream's average rate, its
    // r_frame_rate, the input's rateHint, and at last 25. An average of 0/0 with an r_frame_rate
    // of 90000/1 stops at the latter, which is then above 1000 and becomes 25; the hint is not
    // consulted in that case.
    AVRational fr = spec.rate;
    if (fr.num <= 0)
        fr = in->avg_frame_rate;
    if (fr.num <= 0 || fr.den <= 0)
        fr = in->r_frame_rate;
    // Turns the hint into a fraction with both parts at most 1001000; 12.5 becomes 25/2.
    if ((fr.num <= 0 || fr.den <= 0) && m_inputs[m_vIn]->rateHint > 0)
        fr = av_d2q(m_inputs[m_vIn]->rateHint, 1001000);
    if (fr.num <= 0 || fr.den <= 0 || av_q2d(fr) > 1000)
        fr = AVRational{25, 1};
    m_frameRate = fr;
    enc->framerate = fr;
    // One tick is one frame, so at 25 frames a second the frame with pts 50 is shown at 2 seconds.
    enc->time_base = av_inv_q(fr);
    // Has to be set before avcodec_open2: the encoder then puts its headers into extradata, where
    // a muxer such as MP4 expects them, instead of into the packets.
    if (m_out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = SetCodecOption(enc, "b", spec.vbitrate, err);
    if (ret >= 0)
        ret = SetCodecOption(enc, "g", spec.gop, err);
    if (ret >= 0)
        ret = SetCodecOption(enc, "strict", spec.strict, err);
    // The extra options come last and can override the ones above: "-g:v 50" is not matched by
    // ParseOutputSpec's "g", lands in extra and replaces the value of a plain "-g".
    if (ret >= 0)
        ret = ApplyCodecOptions(enc, 'v', spec.extra, err);
    if (ret < 0)
        return ret;
    if (enc->width <= 0 || enc->height <= 0) {
        err = "The input video has no picture size";
        return AVERROR(EINVAL);
    }
    ret = avcodec_open2(enc, codec, nullptr);
    if (ret < 0) {
        err = "Error while opening encoder for output stream #0:0 - maybe incorrect parameters such as bit_rate, "
              "rate, width or height";
        return ret;
    }
    // The stream is added only once the encoder is open, because opening fills in values the
    // stream's parameters are copied from, such as the extradata.
    m_vOut = avformat_new_stream(m_out, nullptr);
    if (!m_vOut)
        return AVERROR(ENOMEM);
    ret = avcodec_parameters_from_context(m_vOut->codecpar, enc);
    // A wish to the muxer, which may choose another time base when the header is written; packets
    // have to be rescaled to the stream's value after that.
    m_vOut->time_base = enc->time_base;
    m_vOut->avg_frame_rate = fr;
    m_vOut->r_frame_rate = fr;
    return ret;
}

// The sound's counterpart of OpenVideoEncoder. It reads the rate, channels and sample format from
// the opened decoder, so m_aDec has to be there first.
int TEncodeTask::OpenAudioEncoder(const AVCodec *codec, const TOutputSpec &spec, std::string &err)
{
    AVCodecContext *dec = m_aDec.get();
    m_aEnc.reset(avcodec_alloc_context3(codec));
    if (!m_aEnc)
        return AVERROR(ENOMEM);
    AVCodecContext *enc = m_aEnc.get();
    enc->sample_rate = spec.sampleRate > 0 ? spec.sampleRate : dec->sample_rate;
    // The list ends with 0. best ends up as the listed rate nearest to the wanted one, and
    // anything but an exact match is refused: with 48000 and 24000 listed, a wish for 44100 ends
    // at best 48000 and fails. An encoder without a list is left to judge the rate itself.
    if (codec->supported_samplerates) {
        int best = 0;
        for (const int *r = codec->supported_samplerates; *r; ++r)
            if (*r == enc->sample_rate || !best || std::abs(*r - enc->sample_rate) < std::abs(best - enc->sample_rate))
                best = *r;
        if (best != enc->sample_rate) {
            err = "Sample rate " + std::to_string(enc->sample_rate) + " is not supported by encoder '" + codec->name +
                  "'";
            return AVERROR(EINVAL);
        }
    }
    // The option goes before the decoder's count, and an unknown count becomes stereo. Only the
    // number is carried over; the layout is FFmpeg's default for that number.
    int channels = spec.channels > 0 ? spec.channels : dec->ch_layout.nb_channels;
    if (channels <= 0)
        channels = 2;
    av_channel_layout_default(&enc->ch_layout, channels);
    // Starts with the encoder's first format and switches to the decoder's if that is listed too,
    // which spares a sample format conversion.
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : dec->sample_fmt;
    if (codec->sample_fmts)
        for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == dec->sample_fmt)
                enc->sample_fmt = *f;
    // One tick is one sample, so a frame of 1024 samples moves the timestamps on by 1024.
    enc->time_base = AVRational{1, enc->sample_rate};
    if (m_out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = SetCodecOption(enc, "b", spec.abitrate, err);
    if (ret >= 0)
        ret = SetCodecOption(enc, "strict", spec.strict, err);
    if (ret >= 0)
        ret = ApplyCodecOptions(enc, 'a', spec.extra, err);
    if (ret < 0)
        return ret;
    ret = avcodec_open2(enc, codec, nullptr);
    if (ret < 0) {
        err = "Error while opening encoder for output stream #0:1 - maybe incorrect parameters such as bit_rate, "
              "rate, width or height";
        return ret;
    }
    m_aOut = avformat_new_stream(m_out, nullptr);
    if (!m_aOut)
        return AVERROR(ENOMEM);
    ret = avcodec_parameters_from_context(m_aOut->codecpar, enc);
    m_aOut->time_base = enc->time_base;
    return ret;
}

// Builds the whole output from the file name and the option string: the muxer, the decoders, the
// encoders with their streams, the muxer's options and last the file. The inputs have to be added
// before, and a task takes one output. The header is not written here. On failure err says why
// where a reason is known, and m_out is null again, so another call is not refused.
int TEncodeTask::SetOutput(const std::string &fileName, const std::string &options, std::string &err)
{
    if (m_out) {
        err = "The task already has an output";
        return AVERROR(EINVAL);
    }
    if (m_inputs.empty()) {
        err = "The task has no input";
        return AVERROR(EINVAL);
    }
    TOutputSpec spec;
    int ret = ParseOutputSpec(options, spec, err);
    if (ret < 0)
        return ret;

    // Undoes a partial setup and passes code through. pb is cleared before m_file closes, so the
    // context is freed without a pointer to a closed AVIOContext. The file is deleted only if it
    // was opened here; an earlier failure leaves an existing file of that name alone.
    auto fail = [&](int code) {
        m_vEnc.reset();
        m_aEnc.reset();
        m_vDec.reset();
        m_aDec.reset();
        m_vOut = m_aOut = nullptr;
        if (m_out) {
            bool opened = m_file.IsOpen();
            m_out->pb = nullptr;
            m_file.Close();
            avformat_free_context(m_out);
            m_out = nullptr;
            if (opened)
                std::remove(fileName.c_str());
        }
        return code;
    };

    const AVOutputFormat *ofmt = av_guess_format(spec.format.empty() ? nullptr : spec.format.c_str(),
                                                 fileName.c_str(), nullptr);
    if (!ofmt) {
        err = spec.format.empty() ? "Unable to find a suitable output format for '" + fileName + "'"
                                  : "Requested output format '" + spec.format + "' is not a suitable output format";
        return AVERROR(EINVAL);
    }
    // The output is a local file whatever its name looks like ("pipe:",
    // "http://..."); the muxer's own reopening (faststart) is held to files too.
    ret = avformat_alloc_output_context2(&m_out, ofmt, nullptr, LocalFileUrl(fileName).c_str());
    if (ret < 0 || !m_out) {
        err = "Cannot allocate the output context";
        m_out = nullptr;
        return ret < 0 ? ret : AVERROR(ENOMEM);
    }
    // The context owns and frees this string, so it has to be an av_strdup copy.
    m_out->protocol_whitelist = av_strdup(kLocalProtocols);
    if (!m_out->protocol_whitelist)
        return fail(AVERROR(ENOMEM));
    ret = OpenDecoders(err);
    if (ret < 0)
        return fail(ret);

    const AVCodec *vcodec = nullptr, *acodec = nullptr;
    // An encoder is wanted when the input has such a stream and either the user named a codec or
    // the format has a default one. WAV has no default video codec, so the picture is left out
    // there unless "-c:v" is given.
    if (m_vIn >= 0 && (!spec.vcodec.empty() || ofmt->video_codec != AV_CODEC_ID_NONE)) {
        vcodec = FindEncoder(spec.vcodec, AVMEDIA_TYPE_VIDEO, ofmt->video_codec, err);
        if (!vcodec)
            return fail(AVERROR_ENCODER_NOT_FOUND);
    }
    if (m_aIn >= 0 && (!spec.acodec.empty() || ofmt->audio_codec != AV_CODEC_ID_NONE)) {
        acodec = FindEncoder(spec.acodec, AVMEDIA_TYPE_AUDIO, ofmt->audio_codec, err);
        if (!acodec)
            return fail(AVERROR_ENCODER_NOT_FOUND);
    }
    // A stream that gets no encoder is deselected and its decoder freed, so its indexes no longer
    // point at an input.
    if (!vcodec)
        m_vIn = m_vSt = -1, m_vDec.reset();
    if (!acodec)
        m_aIn = m_aSt = -1, m_aDec.reset();
    // The video goes first, so its stream has index 0 when there is one.
    if (vcodec && (ret = OpenVideoEncoder(vcodec, spec, err)) < 0)
        return fail(ret);
    if (acodec && (ret = OpenAudioEncoder(acodec, spec, err)) < 0)
        return fail(ret);

    // Waits until both encoders exist, since an option counts as unused only if neither takes it.
    WarnUnusedOptions(m_out, m_vEnc.get(), m_aEnc.get(), spec.extra);
    for (const TOption &o : spec.extra) {
        char sp = 0;
        std::string base = BaseName(o.name, sp);
        if (sp)
            continue;
        // The muxer's private options go before the generic format options, as with the encoders.
        // If neither class has the name, ret keeps its earlier non-negative value and the option
        // is passed over; it belongs to an encoder.
        if (ofmt->priv_class && ClassHas(ofmt->priv_class, base.c_str()))
            ret = av_opt_set(m_out->priv_data, base.c_str(), o.value.c_str(), 0);
        else if (ClassHas(avformat_get_class(), base.c_str()))
            ret = av_opt_set(m_out, base.c_str(), o.value.c_str(), 0);
        if (ret < 0) {
            err = "Error setting option " + base + " to value " + o.value + ": " + ErrText(ret);
            return fail(ret);
        }
    }

    // While recording, an MP4 is a series of fragments, one a key frame:
    // whatever is written stays playable if the program dies. It becomes a
    // regular MP4 when the task ends (see FinishOutput).
    m_fragmentedMp4 = std::strcmp(ofmt->name, "mp4") == 0;
    // The leading plus in the flags adds them to what the user gave as movflags, so this has to
    // stay after the loop above; a plain value set later would replace them.
    if (m_fragmentedMp4 && (ret = av_opt_set(m_out->priv_data, "movflags", kFragmentedMp4Flags, 0)) < 0) {
        err = "Cannot write the MP4 in fragments: " + ErrText(ret);
        return fail(ret);
    }
    // The file is opened last, so a bad option or codec fails before anything is created on the
    // disk. Muxers with AVFMT_NOFILE do not write through pb and get no file.
    if (!(ofmt->flags & AVFMT_NOFILE)) {
        ret = m_file.Open(fileName);
        if (ret < 0) {
            err = fileName + ": " + ErrText(ret);
            return fail(ret);
        }
        m_out->pb = m_file.Io();
        // Tells libavformat that pb belongs to the caller and is not its to close.
        m_out->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // Reached only on success, so a failed call leaves the name and the filter text as they were.
    // The filter text is just stored; its syntax has not been checked yet.
    m_outName = fileName;
    m_filterText = spec.vf;
    // AVI keeps no start offset for sound, so the encoder's priming samples
    // would move the sound against the picture there.
    m_alignPriming = std::strcmp(ofmt->name, "avi") == 0;
    return 0;
}

}  // namespace kav
