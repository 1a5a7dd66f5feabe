// Opening, reading and closing one input of a task.
#include "encoder/Input.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/opt.h>
}

#include "encoder/CodecOptions.h"
#include "encoder/EngineLog.h"
#include "encoder/OptionParser.h"

namespace kav {

namespace {

// Switches of the command line that stand for a format option of another
// name. As in ffmpeg, they only reach formats that have that option.
const char *MappedInputOption(const std::string &name)
{
    if (name == "s")
        return "video_size";
    if (name == "r")
        return "framerate";
    if (name == "ar")
        return "sample_rate";
    if (name == "ac")
        return "channels";
    if (name == "pix_fmt")
        return "pixel_format";
    // Mapped to itself so that a format without this option ignores it instead of failing the
    // whole input.
    if (name == "sample_fmt")
        return "sample_fmt";
    return nullptr;
}

struct TSplitOptions {
    std::string format;
    double rate = 0;
    std::vector<TOption> priv;     // options of the format
    std::vector<TOption> generic;  // options of the format context
};

// Sorts the options into those of the format and those of the format context. A mapped switch that
// the format lacks is dropped quietly, while any other unknown name is an error.
TStatus SplitInputOptions(const TOptionList &opts, const AVClass *privClass, TSplitOptions &out)
{
    const AVClass *fmtClass = avformat_get_class();
    for (const TOption &o : opts) {
        // The format's name was already used by TInput::Open to choose the format.
        if (o.name == "f") {
            continue;
        }
        if (const char *mapped = MappedInputOption(o.name)) {
            // Kept even when the format has no framerate option: "r" with 30 gives a rate of 30
            // either way. Text that is not a number gives 0, the same as no rate.
            if (o.name == "r")
                out.rate = std::atof(o.value.c_str());
            if (ClassHas(privClass, mapped))
                out.priv.push_back({mapped, o.value});
            continue;
        }
        if (ClassHas(privClass, o.name.c_str()))
            out.priv.push_back(o);
        else if (ClassHas(fmtClass, o.name.c_str()))
            out.generic.push_back(o);
        else
            return {AVERROR_OPTION_NOT_FOUND, "Unrecognized option '" + o.name + "'."};
    }
    return 0;
}

}  // namespace

// The input's own words first, then the error code, as ffmpeg prints them.
std::string WithReason(const std::string &reason, const std::string &error)
{
    return reason.empty() ? error : reason + "\n" + error;
}

std::string ErrText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Both ways of opening share the option parsing, then part: libavformat opens and probes its own
// formats, while a custom one gets a context built by hand, in the order its callbacks rely on.
TStatus TInput::Open(const std::string &inName, const std::string &options)
{
    Close();
    name = inName;
    TOptionList opts;
    std::string err;
    if (!ParseOptionPairs(options, opts, err))
        return {AVERROR(EINVAL), err};
    std::string format;
    // The last "f" wins when there are several.
    for (const TOption &o : opts)
        if (o.name == "f")
            format = o.value;

    // The additional list is asked first, so a format there hides a libavformat one of the same
    // name.
    custom = format.empty() ? nullptr : FindAdditionalInputFormat(format.c_str());
    const AVInputFormat *iformat = nullptr;
    if (!custom && !format.empty()) {
        iformat = av_find_input_format(format.c_str());
        if (!iformat)
            return {AVERROR(EINVAL), "Unknown input format: '" + format + "'"};
    }
    TSplitOptions split;
    TStatus st = SplitInputOptions(opts, custom ? custom->priv_class : (iformat ? iformat->priv_class : nullptr), split);
    if (st.Failed())
        return st;
    rateHint = split.rate;

    if (!custom) {
        TDict dict;
        for (const TOption &o : split.priv)
            av_dict_set(dict.Address(), o.name.c_str(), o.value.c_str(), 0);
        for (const TOption &o : split.generic)
            av_dict_set(dict.Address(), o.name.c_str(), o.value.c_str(), 0);
        TErrorCollector why;
        int ret = avformat_open_input(&ctx, inName.c_str(), iformat, dict.Address());
        if (ret < 0) {
            // avformat_open_input has already freed the context on failure, so there is nothing to
            // close.
            ctx = nullptr;
            return {ret, WithReason(why.Text(), inName + ": " + ErrText(ret))};
        }
        ret = avformat_find_stream_info(ctx, nullptr);
        if (ret < 0) {
            // Here the context is open, unlike after the failure above, and must be closed.
            Close();
            return {ret, inName + ": could not find codec parameters"};
        }
        return 0;
    }

    // A format of the additional list: the engine plays libavformat's part.
    const TStatus noMemory{AVERROR(ENOMEM), "Cannot allocate the input context"};
    ctx = avformat_alloc_context();
    if (!ctx)
        return noMemory;
    // The context points at this member, so the member must stay in place until Close. Live also
    // reads the option class through it.
    customFormat = AVInputFormat{};
    customFormat.name = custom->name;
    customFormat.long_name = custom->long_name;
    customFormat.flags = custom->flags;
    customFormat.priv_class = custom->priv_class;
    ctx->iformat = &customFormat;
    // Allocated with FFmpeg's allocator because avformat_free_context frees it.
    ctx->url = av_strdup(inName.c_str());
    if (!ctx->url) {
        Close();
        return noMemory;
    }
    if (custom->priv_data_size > 0) {
        ctx->priv_data = av_mallocz(custom->priv_data_size);
        if (!ctx->priv_data) {
            Close();
            return noMemory;
        }
        // The options API finds an object's options through the class pointer in its first member,
        // so that is stored before the defaults are set.
        if (custom->priv_class) {
            *static_cast<const AVClass **>(ctx->priv_data) = custom->priv_class;
            av_opt_set_defaults(ctx->priv_data);
        }
    }
    for (const TOption &o : split.generic) {
        st = SetOption(ctx, o.name, o.value);
        if (st.Failed()) {
            Close();
            return st;
        }
    }
    // Set after the defaults, which would otherwise overwrite them, and before read_header, which
    // may depend on them.
    for (const TOption &o : split.priv) {
        st = SetOption(ctx->priv_data, o.name, o.value);
        if (st.Failed()) {
            Close();
            return st;
        }
    }
    if (!custom->read_header || !custom->read_packet) {
        Close();
        return {AVERROR(ENOSYS), std::string("Input format '") + custom->name + "' cannot be read"};
    }
    customHeaderRead = true;  // from here on its close callback must run
    TErrorCollector why;
    const int ret = custom->read_header(ctx);
    if (ret < 0) {
        Close();
        return {ret, WithReason(why.Text(), inName + ": " + ErrText(ret))};
    }
    return 0;
}

// Judged by the category of the format's option class, so an input that is closed, or whose format
// has no such class, is not live.
bool TInput::Live() const
{
    const AVClass *cls = ctx && ctx->iformat ? ctx->iformat->priv_class : nullptr;
    return cls && (cls->category == AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT ||
                   cls->category == AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT ||
                   cls->category == AV_CLASS_CATEGORY_DEVICE_INPUT);
}

int TInput::Read(AVPacket *pkt)
{
    // A closed input reads as one that has ended.
    if (!ctx)
        return AVERROR_EOF;
    if (custom)
        return custom->read_packet(ctx, pkt);
    return av_read_frame(ctx, pkt);
}

// For a custom format the order matters: its callback may still need priv_data, and av_opt_free
// must release the strings the options own before the block that points to them goes.
void TInput::Close()
{
    if (!ctx)
        return;
    if (!custom) {
        // Frees the context with its private data and sets ctx to null, which makes a second Close
        // do nothing.
        avformat_close_input(&ctx);
        return;
    }
    // Skipped when opening failed before read_header was called, as the format has set up nothing
    // by then.
    if (customHeaderRead && custom->read_close)
        custom->read_close(ctx);
    customHeaderRead = false;
    if (ctx->priv_data) {
        if (custom->priv_class)
            av_opt_free(ctx->priv_data);
        // Also nulls the pointer, so avformat_free_context finds no private data to free again.
        av_freep(&ctx->priv_data);
    }
    avformat_free_context(ctx);
    ctx = nullptr;
    custom = nullptr;
}

}  // namespace kav
