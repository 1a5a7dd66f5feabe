// The finishing step of MP4 recordings: a fragmented file becomes a regular
// one with the same picture and sound, or stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "encoder/Mp4Finish.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

namespace fs = std::filesystem;

// Three seconds of moving picture with a key frame a second and a tone, in
// fragments as a recording writes them.
std::string MakeFragmented(const TempDir &dir)
{
    const std::string out = dir / "rec.mp4";
    EXPECT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15", "-f",
                          "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v", "libx264",
                          "-preset", "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
                          "-movflags", kav::kFragmentedMp4Flags, out}),
              0);
    return out;
}

int FrameCount(const std::string &file)
{
    return Probe(file, true).Int("video", "nb_read_frames");
}

// As players place them: each of the first pictures at its slot (the first
// one no longer than the others), and the tone from the very start (the
// encoder's priming left out).
void ExpectPicturesAndSoundFromTheStart(const std::string &file)
{
    const auto frames = FrameBrightness(file);
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(frames[i].first, double(i) / 15, 0.001) << "picture " << i;
    const std::vector<int16_t> sound = DecodedSound(file);
    const auto loud = std::find_if(sound.begin(), sound.end(), [](int16_t v) { return std::abs(v) > 1000; });
    EXPECT_LT(double(loud - sound.begin()) / 44100, 0.002) << "seconds before the tone";
}

TEST(Mp4Finish, AFragmentedRecordingBecomesARegularMp4WithTheSameMedia)
{
    TempDir dir;
    const std::string file = MakeFragmented(dir);
    auto before = Mp4TopLevelBoxes(file);
    ASSERT_NE(std::find(before.begin(), before.end(), "moof"), before.end()) << "the input is in fragments";
    const int frames = FrameCount(file);
    const size_t samples = DecodeSoundMono(file, 44100).size();
    EXPECT_EQ(frames, 45);
    ASSERT_NO_FATAL_FAILURE(ExpectPicturesAndSoundFromTheStart(file));

    std::string err;
    ASSERT_EQ(kav::RewriteAsRegularMp4(file, 0, err), 0) << err;
    const auto boxes = Mp4TopLevelBoxes(file);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moov"), 1);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "mdat"), 1);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "mfra"), 0);
    EXPECT_FALSE(fs::exists(file + ".part"));
    EXPECT_EQ(FrameCount(file), frames);
    EXPECT_NEAR(double(DecodeSoundMono(file, 44100).size()), double(samples), 1024);
    TProbe p = Probe(file);
    ASSERT_TRUE(p.ok);
    EXPECT_NEAR(p.duration, 3.0, 0.1);
    ASSERT_NO_FATAL_FAILURE(ExpectPicturesAndSoundFromTheStart(file));
    // A seek to 2 s decodes from the key frame there: 15 frames are left.
    std::string out;
    RunCommand({"ffmpeg", "-v", "error", "-ss", "2", "-i", file, "-map", "0:v", "-f", "framecrc", "-"}, &out);
    std::istringstream lines(out);
    std::string line;
    int decoded = 0;  // framecrc lines of stream 0
    while (std::getline(lines, line))
        decoded += line.rfind("0,", 0) == 0;
    EXPECT_NEAR(decoded, 15, 1);
}

TEST(Mp4Finish, AFileThatCannotBeFinishedStaysAsItWas)
{
    TempDir dir;
    const std::string file = MakeFragmented(dir);
    const auto size = fs::file_size(file);
    std::string err;
    // More room wanted than any disk has.
    EXPECT_EQ(kav::RewriteAsRegularMp4(file, int64_t(1) << 62, err), AVERROR(ENOSPC));
    EXPECT_NE(err.find("stays in fragments"), std::string::npos) << err;
    // Not an MP4 at all.
    const std::string junk = dir / "junk.mp4";
    std::ofstream(junk) << "not a movie";
    err.clear();
    EXPECT_LT(kav::RewriteAsRegularMp4(junk, 0, err), 0);
    EXPECT_NE(err.find(junk), std::string::npos) << err;
    EXPECT_EQ(fs::file_size(junk), 11u);
    EXPECT_EQ(fs::file_size(file), size);
    for (auto &e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().extension(), ".mp4") << e.path();
}

}  // namespace
