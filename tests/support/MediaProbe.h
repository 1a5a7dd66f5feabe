// Reading recordings back as a player does: ffprobe for what the container
// says, ffmpeg for the decoded pictures and sound. Every test that looks into
// a media file goes through here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One stream as ffprobe sees it: codec_name, codec_type, width, height,
// r_frame_rate, avg_frame_rate, sample_rate, channels, nb_frames, duration,
// and nb_read_frames when the frames were counted.
using TProbeStream = std::map<std::string, std::string>;
struct TProbe {
    bool ok = false;
    double duration = 0;  // of the container, seconds
    std::vector<TProbeStream> streams;
    // The first stream of that codec_type ("video", "audio"), or null.
    const TProbeStream *Find(const std::string &type) const;
    // A field of the first stream of that type as a number; 0 when missing.
    int Int(const std::string &type, const std::string &field) const;
};
// With countFrames, the video and audio frames are decoded and counted
// (nb_read_frames), which takes as long as decoding the file.
TProbe Probe(const std::string &file, bool countFrames = false);

// The timestamps of the video packets, in seconds, in the file's order.
std::vector<double> VideoPacketTimes(const std::string &file);
// Each decoded picture's time (seconds) and mean brightness (0 to 255).
std::vector<std::pair<double, double>> FrameBrightness(const std::string &file);
// Decoded picture number `index` as RGB24, with its size; empty on failure.
std::vector<uint8_t> DecodeFrameRgb(const std::string &file, int index, int &width, int &height);
// The decoded picture at second `at` as RGB24; empty unless it has the
// given size.
std::vector<uint8_t> DecodeFrameAt(const std::string &file, double at, int width, int height);
// The sound decoded to mono s16 at rate, sample after sample as the decoder
// puts it out, whatever the timestamps say.
std::vector<int16_t> DecodeSoundMono(const std::string &file, int rate, int channel = -1);
// The first sound stream as players place it, mono s16 at rate from the
// file's zero on: each decoded frame at its own timestamp, its samples one
// after the other from there; silence before the first frame and in gaps.
// A frame within a millisecond (the timestamps' precision in some
// containers) of where the previous one ended follows it directly. Every
// measurement of sound against picture reads the sound through here, the
// same way for every container. Empty without sound.
// channel: that channel alone; -1 all of them mixed down.
std::vector<int16_t> DecodedSound(const std::string &file, int rate = 44100, int channel = -1);
// The types of an MP4 file's top-level boxes in file order ("ftyp", "moov",
// "mdat", "moof"...); empty when the file cannot be read.
std::vector<std::string> Mp4TopLevelBoxes(const std::string &file);
// Writes a PNG of one flat colour (e.g. "0x00ff00").
void MakeColorPng(const std::string &path, int width, int height, const char *color);
