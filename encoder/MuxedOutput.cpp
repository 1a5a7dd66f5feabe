/*
 * Drives one output file from choosing the muxer to the finished recording. Create, Open,
 * WriteHeader, Encode or Write, and Finish run in that order, with streams added before the
 * header. Packets pass from the encoder through Encode to Write, which moves them to the stream's
 * time base and hands them to the muxer, and the muxer writes through file_. headerWritten_
 * decides whether a trailer is due, and ran_ whether Release keeps the file.
 */
#include "encoder/MuxedOutput.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/opt.h>
}

#include "encoder/AvPtr.h"
#include "encoder/ImageProbe.h"
#include "encoder/Mp4Finish.h"
#include "platform/XdgPaths.h"

namespace kav {

TStatus TMuxedOutput::Create(const std::string &fileName, const TOutputSpec &spec)
{
    const AVOutputFormat *ofmt =
        av_guess_format(spec.format.empty() ? nullptr : spec.format.c_str(), fileName.c_str(), nullptr);
    if (!ofmt)
        return {AVERROR(EINVAL), spec.format.empty()
                                     ? "Unable to find a suitable output format for '" + fileName + "'"
                                     : "Requested output format '" + spec.format + "' is not a suitable output format"};
    // The output is a local file whatever its name looks like ("pipe:",
    // "http://..."); the muxer's own reopening (faststart) is held to files too.
    AVFormatContext *ctx = nullptr;
    const int ret = avformat_alloc_output_context2(&ctx, ofmt, nullptr, LocalFileUrl(fileName).c_str());
    ctx_.reset(ret < 0 ? nullptr : ctx);
    if (!ctx_)
        return {ret < 0 ? ret : AVERROR(ENOMEM), "Cannot allocate the output context"};
    name_ = fileName;
    ctx_->protocol_whitelist = av_strdup(kLocalProtocols);
    if (!ctx_->protocol_whitelist)
        return AVERROR(ENOMEM);
    return 0;
}

TStatus TMuxedOutput::Open(const TOutputSpec &spec)
{
    TStatus st = ApplyMuxerOptions(ctx_.get(), spec.extra);
    if (st.Failed())
        return st;
    // While recording, an MP4 is a series of fragments, one a key frame
    // (see Finish).
    fragmentedMp4_ = std::strcmp(ctx_->oformat->name, "mp4") == 0;
    if (fragmentedMp4_) {
        // The leading plus adds these flags to a movflags value from the user's options, so this
        // has to follow ApplyMuxerOptions; a plain value set later would drop them.
        const int ret = av_opt_set(ctx_->priv_data, "movflags", kFragmentedMp4Flags, 0);
        if (ret < 0)
            return {ret, "Cannot write the MP4 in fragments: " + ErrText(ret)};
    }
    if (!(ctx_->oformat->flags & AVFMT_NOFILE)) {
        const int ret = file_.Open(name_);
        if (ret < 0)
            return {ret, name_ + ": " + ErrText(ret)};
        ctx_->pb = file_.Io();
        // Marks pb as the caller's, so libavformat does not close it.
        ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    return 0;
}

bool TMuxedOutput::KeepsNoSoundOffset() const
{
    return std::strcmp(ctx_->oformat->name, "avi") == 0;
}

TStatus TMuxedOutput::WriteHeader()
{
    if (!ctx_)
        return {AVERROR(EINVAL), "The task has no output"};
    int ret = avformat_write_header(ctx_.get(), nullptr);
    if (ret < 0)
        return {ret, "Could not write header for output file '" + name_ + "': " + ErrText(ret)};
    headerWritten_ = true;
    return 0;
}

TStatus TMuxedOutput::Encode(AVCodecContext *enc, AVStream *st, AVFrame *frame, int64_t shift,
                             const TPacketHandler &handle)
{
    // A null frame starts the flush, and AVERROR_EOF means the encoder was flushed already. Since
    // the loop below empties the encoder on each successful call, the next frame is not refused
    // for packets left unread.
    int ret = avcodec_send_frame(enc, frame);
    if (ret < 0 && ret != AVERROR_EOF)
        return {ret, std::string("Error sending a frame to the encoder ") + enc->codec->name + ": " + ErrText(ret)};
    PacketPtr pkt = MakePacket();
    if (!pkt)
        return AVERROR(ENOMEM);
    for (;;) {
        ret = avcodec_receive_packet(enc, pkt.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return {ret, std::string("Error encoding with ") + enc->codec->name + ": " + ErrText(ret)};
        TStatus written = handle ? handle(pkt.get()) : Write(enc, st, pkt.get(), shift);
        // The packet is reused, so a handler that wants to keep it has to take its own reference.
        // shift is not applied for a handler.
        av_packet_unref(pkt.get());
        if (written.Failed())
            return written;
    }
}

TStatus TMuxedOutput::Write(AVCodecContext *enc, AVStream *st, AVPacket *pkt, int64_t shift)
{
    // A shift of -1024 moves pts 1024 to 0; it is added before rescaling because it counts in the
    // encoder's time base.
    if (shift) {
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts += shift;
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts += shift;
    }
    pkt->stream_index = st->index;
    av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
    if (pkt->pts != AV_NOPTS_VALUE) {
        // With a stream time base of 1/1000, pts 2000 and duration 40 end at 2040000 microseconds.
        // The maximum is kept because the streams' packets arrive mixed. This is read before the
        // write, which takes over the packet and blanks it.
        const int64_t us = av_rescale_q(pkt->pts + pkt->duration, st->time_base, AV_TIME_BASE_Q);
        if (us > doneUs_)
            doneUs_ = us;
    }
    int ret = av_interleaved_write_frame(ctx_.get(), pkt);
    if (ret < 0)
        return {ret, "Error writing the output file '" + name_ + "': " + ErrText(ret)};
    return 0;
}

TStatus TMuxedOutput::Finish(TStatus ret)
{
    if (headerWritten_) {
        int r = av_write_trailer(ctx_.get());
        if (r < 0 && ret.Ok())
            ret = {r, "Error writing the trailer of '" + name_ + "': " + ErrText(r)};
        headerWritten_ = false;
    }
    std::string finished = name_;
    if (ctx_) {
        // Cleared before the close, so the context is not left pointing at a closed AVIOContext;
        // the trailer above still needed it.
        ctx_->pb = nullptr;
        bool rescued = false;
        const std::string rescue = file_.NameTakenAway() ? RescuePath() : std::string();
        int r = file_.Close(rescue, &rescued);
        if (r < 0 && ret.Ok())
            ret = {r, "Error writing the output file '" + name_ + "': " + ErrText(r)};
        if (rescued) {
            av_log(ctx_.get(), AV_LOG_WARNING,
                   "'%s' was taken away while it was written; the recording is kept as '%s'\n", name_.c_str(),
                   rescue.c_str());
            rescuedAs_ = finished = rescue;
        }
    }
    // A failed task is not rewritten and keeps its fragments. A failed rewrite only sets the note
    // and leaves ret a success.
    if (ret.Ok() && fragmentedMp4_) {
        std::string err;
        if (RewriteAsRegularMp4(finished, 0, err) < 0) {
            av_log(ctx_.get(), AV_LOG_WARNING, "%s\n", err.c_str());
            finishNote_ = err;
        }
    }
    return ret;
}

std::string TMuxedOutput::RescuePath() const
{
    namespace fs = std::filesystem;
    const std::string folder = XdgVideosDir();
    if (folder.empty())
        return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path name = fs::path(name_).filename();
    fs::path path = fs::path(folder) / name;
    // If "clip.mp4" is taken, "clip-1.mp4" is tried, then "clip-2.mp4". ec keeps the filesystem
    // calls from throwing.
    for (int i = 1; fs::exists(path, ec) && i < 1000; ++i)
        path = fs::path(folder) / (name.stem().string() + "-" + std::to_string(i) + name.extension().string());
    return path.string();
}

int TMuxedOutput::CloseFile()
{
    if (ctx_)
        ctx_->pb = nullptr;
    return file_.Close();
}

void TMuxedOutput::Release()
{
    if (!ctx_)
        return;
    // Only a file this object opened is deleted, so a setup that failed before Open leaves an
    // existing file of that name alone.
    const bool opened = file_.IsOpen();
    CloseFile();
    ctx_.reset();
    if (!ran_ && opened && !name_.empty())
        std::remove(name_.c_str());
}

}  // namespace kav
