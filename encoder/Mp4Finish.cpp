/*
 * Remuxes a finished fragmented recording into a plain MP4 and puts it in place of the original.
 * The input and a ".part" output are opened, packets are copied with their timestamps rescaled,
 * and then the trailer, close, fsync and rename follow in that order. Each later step runs only
 * while ret is still non-negative, so a failure falls through to a single cleanup that deletes the
 * part file. The original is not written to; only the rename replaces it.
 */
#include "encoder/Mp4Finish.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "encoder/AvPtr.h"
#include "encoder/ImageProbe.h"

namespace kav {

namespace {

// Closes the file before freeing the context, because avformat_free_context does not close pb.
struct OutputClose {
    void operator()(AVFormatContext *c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputClose>;

std::string Folder(const std::string &path)
{
    // "/v/a.mp4" gives "/v", "/a.mp4" gives "/" and a bare "a.mp4" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes a file, or a folder's entries, to the disk.
int SyncPath(const std::string &path, bool folder)
{
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return AVERROR(errno);
    // errno is turned into the result before close can change it.
    const int ret = ::fsync(fd) == 0 ? 0 : AVERROR(errno);
    ::close(fd);
    return ret;
}

int OpenInput(const std::string &path, InputCtxPtr &in)
{
    TDict opts;
    av_dict_set(opts.Address(), "protocol_whitelist", kLocalProtocols, 0);
    AVFormatContext *raw = nullptr;
    const int ret = avformat_open_input(&raw, LocalFileUrl(path).c_str(), av_find_input_format("mp4"), opts.Address());
    // avformat_open_input frees the context itself on failure, so in takes it over only after
    // success.
    if (ret < 0)
        return ret;
    in.reset(raw);
    // The sound's frame size is not in the file; without it the copy cannot
    // say how much of the first frame is the encoder's priming.
    return avformat_find_stream_info(raw, nullptr);
}

int OpenOutput(const std::string &path, const AVFormatContext *in, OutputPtr &out)
{
    AVFormatContext *raw = nullptr;
    int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", LocalFileUrl(path).c_str());
    if (ret < 0)
        return ret;
    out.reset(raw);
    // The context frees this string, so it needs an av_strdup copy.
    if (!(raw->protocol_whitelist = av_strdup(kLocalProtocols)))
        return AVERROR(ENOMEM);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream *st = avformat_new_stream(raw, nullptr);
        if (!st)
            return AVERROR(ENOMEM);
        ret = avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar);
        if (ret < 0)
            return ret;
        // Zero lets the MP4 muxer choose its own tag for the codec.
        st->codecpar->codec_tag = 0;
        // Only a hint: avformat_write_header may pick another time base, which is why CopyPackets
        // rescales to the output stream's value.
        st->time_base = in->streams[i]->time_base;
        st->avg_frame_rate = in->streams[i]->avg_frame_rate;
        st->r_frame_rate = in->streams[i]->r_frame_rate;
        st->disposition = in->streams[i]->disposition;
    }
    ret = avio_open2(&raw->pb, raw->url, AVIO_FLAG_WRITE, &raw->interrupt_callback, nullptr);
    if (ret < 0)
        return ret;
    return avformat_write_header(raw, nullptr);
}

int CopyPackets(AVFormatContext *in, AVFormatContext *out)
{
    PacketPtr pkt = MakePacket();
    if (!pkt)
        return AVERROR(ENOMEM);
    for (;;) {
        int ret = av_read_frame(in, pkt.get());
        if (ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        const unsigned s = unsigned(pkt->stream_index);
        // A stream found after the header was written has no counterpart in the output.
        if (s >= out->nb_streams) {
            av_packet_unref(pkt.get());
            continue;
        }
        av_packet_rescale_ts(pkt.get(), in->streams[s]->time_base, out->streams[s]->time_base);
        pkt->pos = -1;
        ret = av_interleaved_write_frame(out, pkt.get());
        if (ret < 0)
            return ret;
    }
}

}  // namespace

int RewriteAsRegularMp4(const std::string &path, int64_t minFreeBytes, std::string &err)
{
    const std::string folder = Folder(path);
    struct stat st;
    struct statvfs vfs;
    if (::stat(path.c_str(), &st) != 0) {
        err = "Cannot finish '" + path + "': " + ErrText(AVERROR(errno));
        return AVERROR(errno);
    }
    // The copy needs the file's whole size again beside the original: a 700 MB file with
    // minFreeBytes of 100 MB is refused below 800 MB free. If statvfs fails, the check is skipped.
    if (::statvfs(folder.c_str(), &vfs) == 0 &&
        int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize) < int64_t(st.st_size) + minFreeBytes) {
        err = "Not enough room to finish '" + path + "' as a regular MP4; it stays in fragments";
        return AVERROR(ENOSPC);
    }

    // Beside the original, so the rename stays within one filesystem.
    const std::string part = path + ".part";
    InputCtxPtr in;
    OutputPtr out;
    int ret = OpenInput(path, in);
    if (ret >= 0)
        ret = OpenOutput(part, in.get(), out);
    if (ret >= 0)
        ret = CopyPackets(in.get(), out.get());
    if (ret >= 0)
        ret = av_write_trailer(out.get());
    // Closing writes out what is still buffered and reports a late write error, so it has to come
    // before the fsync and the rename.
    if (ret >= 0 && out && out->pb)
        ret = avio_closep(&out->pb);
    if (ret >= 0)
        ret = SyncPath(part, false);
    if (ret >= 0 && ::rename(part.c_str(), path.c_str()) != 0)
        ret = AVERROR(errno);
    if (ret < 0) {
        out.reset();
        ::unlink(part.c_str());
        err = "Cannot finish '" + path + "' as a regular MP4: " + ErrText(ret) + "; it stays in fragments";
        return ret;
    }
    // The rename itself reaches the disk.
    SyncPath(folder, true);
    return 0;
}

}  // namespace kav
