/*
 * Helpers for the encoder tests: they run ffmpeg and ffprobe through the shell, turn the output
 * into streams, pixels, samples or box names, and drive the encoder's queued calls while a test
 * waits. Probing and decoding go through RunCommand, with file names passed through ShellQuote.
 * Decoding a picture probes the file first, because raw output carries no dimensions. The box
 * reader parses the file itself, without the tools.
 */
#include "TestUtil.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace ktest {

namespace fs = std::filesystem;

TTempDir::TTempDir()
{
    std::random_device rd;
    for (;;) {
        m_path = fs::temp_directory_path() / ("kestrova-enc-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a directory that already exists, so a name in use
        // leads to another draw and two tests don't share one.
        if (fs::create_directory(m_path, ec))
            break;
    }
}

TTempDir::~TTempDir()
{
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// Collects standard output only; a command that wants its errors too adds 2>&1. The result is the
// wait status of pclose, not the plain exit code: exit code 1 comes back as 256, so compare with 0
// only.
int RunCommand(const std::string &cmd, std::string &out)
{
    out.clear();
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    return pclose(p);
}

std::string ShellQuote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        // A single-quoted shell string can't hold a single quote, so it is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// The pointer leads into streams, so it is good only while this probe lives and its list is
// unchanged.
const TProbeStream *TProbe::Find(const std::string &type) const
{
    for (const auto &s : streams) {
        auto it = s.find("codec_type");
        if (it != s.end() && it->second == type)
            return &s;
    }
    return nullptr;
}

TProbe Probe(const std::string &file)
{
    TProbe p;
    std::string out;
    if (RunCommand("ffprobe -v error -show_entries format=duration:stream=codec_name,codec_type,width,height,"
                   "r_frame_rate,avg_frame_rate,sample_rate,channels,nb_frames,duration -of flat=s=_ " +
                       ShellQuote(file) + " 2>/dev/null",
                   out) != 0)
        return p;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), val = line.substr(eq + 1);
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
        // For streams_stream_0_codec_name the prefix is 15 long and us is 16, which gives index 0
        // and field codec_name. The search starts after the prefix because field names hold
        // underscores as well.
        size_t us = key.find('_', prefix.size());
        size_t idx = std::stoul(key.substr(prefix.size(), us - prefix.size()));
        if (p.streams.size() <= idx)
            p.streams.resize(idx + 1);
        p.streams[idx][key.substr(us + 1)] = val;
    }
    p.ok = !p.streams.empty();
    return p;
}

std::vector<uint8_t> DecodeFrameRgb(const std::string &file, int index, int &width, int &height)
{
    TProbe p = Probe(file);
    const TProbeStream *v = p.Find("video");
    if (!v)
        return {};
    width = std::atoi(v->at("width").c_str());
    height = std::atoi(v->at("height").c_str());
    std::string out;
    // The backslash keeps the filter parser from taking the comma inside eq() as the end of the
    // filter; index counts from 0.
    RunCommand("ffmpeg -v error -i " + ShellQuote(file) + " -vf 'select=eq(n\\," + std::to_string(index) +
                   ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
               out);
    // An index past the last frame gives no output, so a size other than three bytes a pixel means
    // no picture. At 320x240 that is 230400 bytes.
    if (out.size() != static_cast<size_t>(width) * height * 3)
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::vector<int16_t> DecodeSoundMono(const std::string &file, int rate)
{
    std::string out;
    RunCommand("ffmpeg -v error -i " + ShellQuote(file) + " -vn -ac 1 -ar " + std::to_string(rate) +
                   " -f s16le - 2>/dev/null",
               out);
    // Two bytes a sample; an odd last byte is dropped. The copy takes s16le as it is, so it relies
    // on a little-endian host.
    std::vector<int16_t> s(out.size() / 2);
    std::memcpy(s.data(), out.data(), s.size() * 2);
    return s;
}

void MakeColorPng(const std::string &path, int width, int height, const char *color)
{
    std::string out;
    RunCommand("ffmpeg -v error -y -f lavfi -i color=c=" + std::string(color) + ":s=" + std::to_string(width) + "x" +
                   std::to_string(height) + " -frames:v 1 -f image2 -update 1 -c:v png " + ShellQuote(path) + " 2>&1",
               out);
}

// The count includes the descriptor that the directory iterator itself holds open, so compare two
// counts rather than expecting an exact number.
int OpenFdCount()
{
    int n = 0;
    for (auto &e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

int ThreadCount()
{
    int n = 0;
    for (auto &e : fs::directory_iterator("/proc/self/task")) {
        (void)e;
        ++n;
    }
    return n;
}

bool PumpUntilIdle(TFFEncoder &enc, TQueueInvoker &inv, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        inv.RunPending();
        if (!enc.Running()) {
            // Calls may have been queued between the last run and the encoder's stop; without this
            // second run they would still be pending on return.
            inv.RunPending();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void PumpFor(TQueueInvoker &inv, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        inv.RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    inv.RunPending();
}

std::vector<std::string> Mp4TopLevelBoxes(const std::string &file)
{
    std::vector<std::string> boxes;
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const uint64_t size = uint64_t(in.tellg());
    uint64_t at = 0;
    // A file that didn't open leaves the stream failed, so the loop is skipped and the list is
    // empty.
    while (in && at + 8 <= size) {
        in.seekg(std::streamoff(at));
        unsigned char h[16] = {};
        in.read(reinterpret_cast<char *>(h), 16);
        uint64_t len = (uint64_t(h[0]) << 24) | (uint64_t(h[1]) << 16) | (uint64_t(h[2]) << 8) | h[3];
        // Length 1 means that the real one follows the type as 64 bits, in bytes 8 to 15; length 0
        // means that the box runs to the end of the file.
        if (len == 1) {
            len = 0;
            for (int i = 8; i < 16; ++i)
                len = (len << 8) | h[i];
        } else if (len == 0) {
            len = size - at;
        }
        // A length below the 8-byte header is invalid, and a zero would keep the loop at the same
        // place forever.
        if (len < 8)
            break;
        boxes.emplace_back(reinterpret_cast<char *>(h + 4), 4);
        at += len;
    }
    return boxes;
}

}  // namespace ktest
