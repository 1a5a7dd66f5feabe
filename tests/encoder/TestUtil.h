// Helpers of the engine tests: temporary folders, ffprobe read-back, running
// an engine task to its end.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "encoder/FFEncoder.h"

namespace ktest {

// A fresh folder under the system's temporary folder, removed at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    const std::filesystem::path &Path() const { return m_path; }
    std::string File(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// The text in single quotes for the shell.
std::string ShellQuote(const std::string &s);

// Output of a command (stdout), with its exit status.
int RunCommand(const std::string &cmd, std::string &out);

// One stream as ffprobe sees it: codec_name, codec_type, width, height,
// r_frame_rate, sample_rate, channels...
using TProbeStream = std::map<std::string, std::string>;
struct TProbe {
    bool ok = false;
    double duration = 0;  // of the container
    std::vector<TProbeStream> streams;
    const TProbeStream *Find(const std::string &type) const;
};
TProbe Probe(const std::string &file);

// Decodes frame `index` of the file's video to RGB24; empty when it fails.
std::vector<uint8_t> DecodeFrameRgb(const std::string &file, int index, int &width, int &height);

// Decodes the file's sound to mono s16 at the given rate.
std::vector<int16_t> DecodeSoundMono(const std::string &file, int rate);

// Writes a PNG of one flat colour (e.g. "0x00ff00") made by ffmpeg.
void MakeColorPng(const std::string &path, int width, int height, const char *color);

// The types of an MP4 file's top-level boxes in file order ("ftyp", "moov",
// "mdat", "moof"...); empty when the file cannot be read.
std::vector<std::string> Mp4TopLevelBoxes(const std::string &file);

// Number of open file descriptors and of threads of this process.
int OpenFdCount();
int ThreadCount();

// Runs the main-thread side of an engine until its worker ended or the time
// is up: pumps the invoker. Returns true when the worker ended.
bool PumpUntilIdle(TFFEncoder &enc, TQueueInvoker &inv, int timeoutMs);
// Pumps the invoker for the given time.
void PumpFor(TQueueInvoker &inv, int ms);

}  // namespace ktest
