// Setting up a task: its inputs, the choice of streams, the video and audio
// paths and the muxed output.
#include "encoder/EncodeTask.h"

namespace kav {

namespace {

// An empty name asks for fallback, the output format's default codec; a given name must be an
// encoder of the wanted type, so an audio encoder named for the video path is refused. A null
// return comes with st set to the failure, while success leaves st alone, so callers can return st
// as it is.
const AVCodec *FindEncoder(const std::string &name, AVMediaType type, AVCodecID fallback, TStatus &st)
{
    const AVCodec *c = name.empty() ? avcodec_find_encoder(fallback) : avcodec_find_encoder_by_name(name.c_str());
    if (!c || c->type != type) {
        st = {AVERROR_ENCODER_NOT_FOUND,
              name.empty() ? "No default encoder for the output format" : "Unknown encoder '" + name + "'"};
        return nullptr;
    }
    return c;
}

}  // namespace

TStatus TEncodeTask::AddInput(const std::string &name, const std::string &options)
{
    if (m_output.Exists())
        return {AVERROR(EINVAL), "Inputs must be added before the output is set"};
    auto in = std::make_unique<TInput>();
    TStatus st = in->Open(name, options);
    if (st.Failed())
        return st;
    m_inputs.push_back(std::move(in));
    // The new input's number travels as the status code: the first input gives 0, the second 1,
    // which still counts as success because only negative codes fail.
    return static_cast<int>(m_inputs.size()) - 1;
}

// Takes the first video and the first audio stream in input order, so the two may come from
// different inputs. With a sound-only input 0 and an input 1 holding picture and sound, the audio
// path gets input 0 and the video path input 1, whose own sound stays unused.
TStatus TEncodeTask::ChooseStreams()
{
    m_video.Reset();
    m_audio.Reset();
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        AVFormatContext *ic = m_inputs[i]->ctx;
        for (unsigned s = 0; s < ic->nb_streams; ++s) {
            const AVMediaType t = ic->streams[s]->codecpar->codec_type;
            TStreamPath *path = t == AVMEDIA_TYPE_VIDEO ? static_cast<TStreamPath *>(&m_video)
                                : t == AVMEDIA_TYPE_AUDIO ? &m_audio
                                                          : nullptr;
            if (path && !path->Active()) {
                path->input = static_cast<int>(i);
                path->stream = static_cast<int>(s);
            }
        }
    }
    if (!m_video.Active() && !m_audio.Active())
        return {AVERROR_STREAM_NOT_FOUND, "The input has no video or audio stream"};
    for (TStreamPath *path : {static_cast<TStreamPath *>(&m_video), static_cast<TStreamPath *>(&m_audio)}) {
        if (!path->Active())
            continue;
        TStatus st = path->OpenDecoder(m_inputs[path->input]->ctx->streams[path->stream]);
        if (st.Failed())
            return st;
    }
    return 0;
}

TStatus TEncodeTask::OpenPaths(const TOutputSpec &spec)
{
    TStatus st = ChooseStreams();
    if (st.Failed())
        return st;
    const AVOutputFormat *ofmt = m_output.Context()->oformat;
    const AVCodec *vcodec = nullptr, *acodec = nullptr;
    if (m_video.Active() && (!spec.vcodec.empty() || ofmt->video_codec != AV_CODEC_ID_NONE)) {
        vcodec = FindEncoder(spec.vcodec, AVMEDIA_TYPE_VIDEO, ofmt->video_codec, st);
        if (!vcodec)
            return st;
    }
    if (m_audio.Active() && (!spec.acodec.empty() || ofmt->audio_codec != AV_CODEC_ID_NONE)) {
        acodec = FindEncoder(spec.acodec, AVMEDIA_TYPE_AUDIO, ofmt->audio_codec, st);
        if (!acodec)
            return st;
    }
    // A path without an encoder is given up, which also frees the decoder ChooseStreams opened for
    // it. It is then no longer Active, so Run starts no reader on its account and does not flush
    // it.
    if (!vcodec)
        m_video.Reset();
    if (!acodec)
        m_audio.Reset();
    if (vcodec && (st = m_video.OpenEncoder(vcodec, spec, m_output, m_inputs[m_video.input]->rateHint)).Failed())
        return st;
    if (acodec && (st = m_audio.OpenEncoder(acodec, spec, m_output, m_inputs[m_audio.input]->custom != nullptr)).Failed())
        return st;
    WarnUnusedOptions(m_output.Context(), m_video.Encoder(), m_audio.Encoder(), spec.extra);
    return 0;
}

TStatus TEncodeTask::SetOutput(const std::string &fileName, const std::string &options)
{
    if (m_output.Exists())
        return {AVERROR(EINVAL), "The task already has an output"};
    if (m_inputs.empty())
        return {AVERROR(EINVAL), "The task has no input"};
    TOutputSpec spec;
    TStatus st = ParseOutputSpec(options, spec);
    if (st.Failed())
        return st;
    st = m_output.Create(fileName, spec);
    if (st.Failed())
        return st;
    st = OpenPaths(spec);
    // The output opens last, once each path in use has added its stream to it.
    if (st.Ok())
        st = m_output.Open(spec);
    // Undoes the choice of streams and the codecs along with the output; the inputs stay in
    // m_inputs.
    if (st.Failed()) {
        m_video.Reset();
        m_audio.Reset();
        m_output.Release();
    }
    return st;
}

}  // namespace kav
