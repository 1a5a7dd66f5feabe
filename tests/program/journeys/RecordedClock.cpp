/*
 * Takes the picture times from ffprobe and the clock area's pixels from ffmpeg, then pairs the two
 * by index, so both have to deliver the same pictures in the same order.
 */
#include "RecordedClock.h"

#include <sstream>

#include <gtest/gtest.h>

#include "JourneyScreen.h"
#include "support/Process.h"

std::vector<Picture> ReadClock(const std::string &file, int x, int y, int64_t base)
{
    const int w = ScreenClock::kColumns * ScreenClock::kBlock;
    const int h = ScreenClock::kBits / ScreenClock::kColumns * ScreenClock::kBlock;
    std::vector<double> times;
    std::istringstream lines(ShellOutput("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of "
                                         "csv=p=0 '" +
                                         file + "'"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::stod(line));
    const std::string crop =
        "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" + std::to_string(y);
    std::string raw;
    // Passthrough keeps ffmpeg from repeating or dropping pictures, which would shift raw against
    // times. Gray is one byte per pixel, so a picture takes w * h bytes.
    RunCommand({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v:0", "-vf", crop, "-fps_mode", "passthrough", "-f",
                "rawvideo", "-pix_fmt", "gray", "-"},
               &raw);
    std::vector<Picture> pictures;
    const size_t size = size_t(w) * h;
    // Ends at the shorter of the two, so a picture cut off at the end of raw is not read.
    for (size_t i = 0; i < times.size() && (i + 1) * size <= raw.size(); ++i)
        pictures.push_back(
            {times[i], ScreenClock::Read(reinterpret_cast<const uint8_t *>(raw.data()) + i * size, w, base)});
    return pictures;
}
