/*
 * Runs ffprobe and ffmpeg as child processes and turns their standard output, text lines or raw
 * samples, into values that tests can compare. Probe fills the stream maps that Find and Int
 * search, DecodeFrameRgb takes the picture size from it, and DecodedSound puts the samples of
 * DecodeSoundMono where the frame timestamps say. The tools' exit codes are not looked at, so a
 * failed run shows only as missing or short output. The MP4 box list is read straight from the
 * file.
 */
#include "support/MediaProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/Process.h"

namespace {

// The standard output of ffprobe or ffmpeg; their complaints are dropped.
std::string Output(const std::vector<std::string> &args)
{
    std::string out, err;
    RunCommand(args, &out, &err);
    return out;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

const TProbeStream *TProbe::Find(const std::string &type) const
{
    for (const auto &s : streams) {
        auto it = s.find("codec_type");
        if (it != s.end() && it->second == type)
            return &s;
    }
    return nullptr;
}

// Text that does not start with a number gives 0 too, and a rate such as 30/1 gives only its
// numerator, 30.
int TProbe::Int(const std::string &type, const std::string &field) const
{
    const TProbeStream *s = Find(type);
    if (!s)
        return 0;
    auto it = s->find(field);
    return it == s->end() ? 0 : std::atoi(it->second.c_str());
}

TProbe Probe(const std::string &file, bool countFrames)
{
    std::vector<std::string> args{"ffprobe", "-v", "error"};
    if (countFrames)
        args.push_back("-count_frames");
    // The flat writer with s=_ prints one key and value a line, such as
    // streams_stream_0_width=160; the parsing below depends on that form.
    args.insert(args.end(), {"-show_entries",
                             "format=duration:stream=codec_name,codec_type,width,height,r_frame_rate,"
                             "avg_frame_rate,sample_rate,channels,nb_frames,nb_read_frames,duration",
                             "-of", "flat=s=_", file});
    TProbe p;
    for (const std::string &line : Lines(Output(args))) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        std::string val = line.substr(eq + 1);
        // Text values come in quotes, which must go before Find can compare codec_type with a
        // plain word.
        if (val.size() >= 2 && val.front() == '"')
            val = val.substr(1, val.size() - 2);
        if (key == "format_duration") {
            p.duration = std::atof(val.c_str());
            continue;
        }
        // streams_stream_<n>_<field>
        const std::string prefix = "streams_stream_";
        if (key.rfind(prefix, 0) != 0)
            continue;
        // In streams_stream_1_sample_rate the first underscore after the prefix ends the index 1;
        // the rest keeps its own underscore and becomes the field sample_rate.
        const size_t us = key.find('_', prefix.size());
        const size_t idx = std::stoul(key.substr(prefix.size(), us - prefix.size()));
        if (p.streams.size() <= idx)
            p.streams.resize(idx + 1);
        p.streams[idx][key.substr(us + 1)] = val;
    }
    // A file without streams is not ok, even when a duration was read.
    p.ok = !p.streams.empty();
    return p;
}

std::vector<double> VideoPacketTimes(const std::string &file)
{
    std::vector<double> t;
    for (const std::string &line : Lines(Output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "packet=pts_time", "-of", "csv=p=0", file})))
        t.push_back(std::atof(line.c_str()));
    return t;
}

std::vector<std::pair<double, double>> FrameBrightness(const std::string &file)
{
    std::vector<std::pair<double, double>> frames;
    // signalstats tags each picture with its mean luma, YAVG. The file name becomes part of a
    // filter description here, so it must not hold characters with a meaning there, such as a
    // comma.
    for (const std::string &line :
         Lines(Output({"ffprobe", "-v", "error", "-f", "lavfi", "-show_entries",
                       "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0",
                       "movie=" + file + ",signalstats"}))) {
        double t = 0, y = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &t, &y) == 2)
            frames.emplace_back(t, y);
    }
    return frames;
}

std::vector<uint8_t> DecodeFrameRgb(const std::string &file, int index, int &width, int &height)
{
    const TProbe p = Probe(file);
    width = p.Int("video", "width");
    height = p.Int("video", "height");
    if (width <= 0 || height <= 0)
        return {};
    // The backslash keeps the comma inside eq() from ending the select filter. Pictures count from
    // 0.
    const std::string out = Output({"ffmpeg", "-v", "error", "-i", file, "-vf",
                                    "select=eq(n\\," + std::to_string(index) + ")", "-vsync", "0", "-frames:v", "1",
                                    "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // Three bytes a pixel, so 160x120 must give 57600 bytes; an index past the last picture gives
    // none and ends here, with width and height already set.
    if (out.size() != static_cast<size_t>(width) * height * 3)
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<uint8_t> DecodeFrameAt(const std::string &file, double at, int width, int height)
{
    // With -ss before -i ffmpeg seeks in the input instead of decoding and dropping all that comes
    // before.
    const std::string out = Output({"ffmpeg", "-v", "error", "-ss", std::to_string(at), "-i", file, "-frames:v", "1",
                                    "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (out.size() != size_t(width) * height * 3)
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<int16_t> DecodeSoundMono(const std::string &file, int rate, int channel)
{
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-i", file, "-map", "0:a:0"};
    // pan passes the one channel on unmixed, while -ac 1 mixes all channels down.
    if (channel >= 0)
        args.insert(args.end(), {"-af", "pan=mono|c0=c" + std::to_string(channel)});
    else
        args.insert(args.end(), {"-ac", "1"});
    args.insert(args.end(), {"-ar", std::to_string(rate), "-f", "s16le", "-"});
    const std::string out = Output(args);
    std::vector<int16_t> s(out.size() / 2);
    std::memcpy(s.data(), out.data(), s.size() * 2);
    return s;
}

// Two runs of the tools are matched by counting: ffprobe lists the frames with their lengths,
// ffmpeg gives the samples, and each frame claims its share of them by position.
std::vector<int16_t> DecodedSound(const std::string &file, int rate, int channel)
{
    // Each decoded frame's timestamp and length, then the decoded samples
    // themselves in the same order.
    struct TFrame {
        double at = NAN;  // seconds; NAN when the frame has none
        int64_t samples = 0;
    };
    std::vector<TFrame> frames;
    int fileRate = 0;
    for (const std::string &line :
         Lines(Output({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=sample_rate:frame=best_effort_timestamp_time,nb_samples", "-of", "compact=p=0",
                       file}))) {
        TFrame f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            const size_t eq = field.find('=');
            const std::string key = field.substr(0, eq), val = eq == std::string::npos ? "" : field.substr(eq + 1);
            if (key == "best_effort_timestamp_time" && val != "N/A")
                f.at = std::atof(val.c_str());
            else if (key == "nb_samples")
                f.samples = std::atoll(val.c_str());
            else if (key == "sample_rate")
                fileRate = std::atoi(val.c_str());
        }
        // The stream's own line carries no nb_samples, so it sets fileRate and adds no frame.
        if (f.samples > 0)
            frames.push_back(f);
    }
    if (fileRate <= 0)
        return {};
    const std::vector<int16_t> decoded = DecodeSoundMono(file, rate, channel);
    std::vector<int16_t> placed;
    int64_t in = 0;   // the file's samples before this frame, at its rate
    size_t from = 0;  // the frame's first sample in `decoded`
    int64_t at = 0;   // where the next sample goes in `placed`
    for (const TFrame &f : frames) {
        // The end comes from the running total, so rounding does not add up over the frames. With
        // frames of 1024 samples at 48000 Hz and a rate of 44100, the first ends at 940 and the
        // second at 1881.
        const size_t to = std::min(decoded.size(), size_t((in + f.samples) * rate / fileRate));
        in += f.samples;
        if (!std::isnan(f.at)) {
            const auto wanted = int64_t(std::llround(f.at * rate));
            // At 44100 Hz up to 44 samples of difference count as timestamp rounding; closing them
            // up avoids small false gaps and overlaps.
            if (std::llabs(wanted - at) > rate / 1000)
                at = wanted;
        }
        for (size_t i = from; i < to; ++i, ++at) {
            if (at < 0)
                continue;  // before the file's zero: not played
            if (size_t(at) >= placed.size())
                placed.resize(size_t(at) + 1, 0);
            // Gaps were filled with zeros by the resize; where a timestamp steps back, the later
            // frame overwrites the earlier one.
            placed[size_t(at)] = decoded[i];
        }
        from = std::max(from, to);
    }
    return placed;
}

std::vector<std::string> Mp4TopLevelBoxes(const std::string &file)
{
    std::vector<std::string> boxes;
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    // For a file that did not open tellg gives -1, a huge size here, but the failed stream keeps
    // the loop from starting.
    const uint64_t size = uint64_t(in.tellg());
    uint64_t at = 0;
    while (in && at + 8 <= size) {
        in.seekg(std::streamoff(at));
        unsigned char h[16] = {};
        in.read(reinterpret_cast<char *>(h), 16);
        // A box starts with a big-endian 32-bit length and four letters of type. Length 1 means
        // that a 64-bit length follows the type, and 0 that the box runs to the end of the file.
        uint64_t len = (uint64_t(h[0]) << 24) | (uint64_t(h[1]) << 16) | (uint64_t(h[2]) << 8) | h[3];
        if (len == 1) {
            len = 0;
            for (int i = 8; i < 16; ++i)
                len = (len << 8) | h[i];
        } else if (len == 0) {
            len = size - at;
        }
        // No box is shorter than its header; stopping here also keeps a damaged length from
        // holding the loop in place.
        if (len < 8)
            break;
        boxes.emplace_back(reinterpret_cast<char *>(h + 4), 4);
        at += len;
    }
    return boxes;
}

void MakeColorPng(const std::string &path, int width, int height, const char *color)
{
    Output({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=" + std::string(color) + ":s=" + std::to_string(width) + "x" + std::to_string(height),
            "-frames:v", "1", "-f", "image2", "-update", "1", "-c:v", "png", path});
}
