// Run-time check of the linked FFmpeg libraries.
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "encoder/EngineLog.h"
#include "encoder/FFEncoder.h"

namespace kav {

namespace {
// Pairs a library's run-time version function with the major number its headers had at compile
// time, so a differing shared library can be told apart.
struct TLibVersion {
    const char *name;
    unsigned (*version)();
    unsigned major;
};
}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Initialising a local static is thread-safe.
const TAVRequirements &RecordingRequirements()
{
    static const TAVRequirements req{{"mp4", "avi", "asf"},
                                     {"libx264", "mpeg4", "wmv2", "aac", "libmp3lame", "wmav2"},
                                     {"movie", "overlay", "fps"}};
    return req;
}

// Versions are compared before any name is looked up, and the first failure ends the check, so err
// names one problem only. On success err is left as it was.
bool CheckAVRequirements(const TAVRequirements &req, std::string &err)
{
    // Concurrent first callers wait here until the registration is done; later calls skip it.
    static std::once_flag devices;
    std::call_once(devices, [] {
        avdevice_register_all();
        InstallEngineLogHook();
    });

    const TLibVersion libs[] = {
        {"libavutil", avutil_version, LIBAVUTIL_VERSION_MAJOR},
        {"libavcodec", avcodec_version, LIBAVCODEC_VERSION_MAJOR},
        {"libavformat", avformat_version, LIBAVFORMAT_VERSION_MAJOR},
        {"libavdevice", avdevice_version, LIBAVDEVICE_VERSION_MAJOR},
        {"libavfilter", avfilter_version, LIBAVFILTER_VERSION_MAJOR},
        {"libswscale", swscale_version, LIBSWSCALE_VERSION_MAJOR},
        {"libswresample", swresample_version, LIBSWRESAMPLE_VERSION_MAJOR},
    };
    for (const TLibVersion &l : libs) {
        // FFmpeg packs a version as major, minor and micro, with the major above bit 15: 60.31.102
        // is 0x3C1F66, and shifting by 16 gives 0x3C, or 60. Minor and micro are not compared.
        unsigned got = l.version() >> 16;
        if (got != l.major) {
            err = std::string(l.name) + " major version " + std::to_string(got) + " found, " +
                  std::to_string(l.major) + " expected";
            return false;
        }
    }
    for (const std::string &m : req.muxers)
        if (!av_guess_format(m.c_str(), nullptr, nullptr)) {
            err = "Muxer '" + m + "' not found in the FFmpeg libraries";
            return false;
        }
    for (const std::string &e : req.encoders)
        if (!avcodec_find_encoder_by_name(e.c_str())) {
            err = "Encoder '" + e + "' not found in the FFmpeg libraries";
            return false;
        }
    for (const std::string &f : req.filters)
        if (!avfilter_get_by_name(f.c_str())) {
            err = "Filter '" + f + "' not found in the FFmpeg libraries";
            return false;
        }
    return true;
}

bool CheckAVLibraries(std::string &err)
{
    return CheckAVRequirements(RecordingRequirements(), err);
}

}  // namespace kav
