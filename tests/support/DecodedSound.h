// A file's sound as players hear it: decoded, its first decoded frame at
// that frame's timestamp (silence before it), the rest following sample by
// sample. Measuring from decoded frames matters: some decoders (wmav2) put
// out their first frame later than the first packet's timestamp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/Process.h"

// Mono samples at `rate` from the file's zero on; empty without sound.
inline std::vector<int16_t> DecodedSound(const std::string &file, int rate = 44100)
{
    const std::string first = ShellOutput("ffprobe -v error -select_streams a:0 -show_entries frame=pts_time "
                                          "-read_intervals %+#20 -of csv=p=0 '" + file + "'");
    double firstPts = 0;
    if (std::sscanf(first.c_str(), "%lf", &firstPts) != 1)
        return {};
    const std::string raw = ShellOutput("ffmpeg -v error -i '" + file + "' -vn -ac 1 -ar " + std::to_string(rate) +
                                        " -f s16le - 2>/dev/null");
    std::vector<int16_t> samples(size_t(firstPts > 0 ? firstPts * rate + 0.5 : 0), 0);
    const size_t lead = samples.size();
    samples.resize(lead + raw.size() / 2);
    std::memcpy(samples.data() + lead, raw.data(), raw.size() / 2 * 2);
    return samples;
}
