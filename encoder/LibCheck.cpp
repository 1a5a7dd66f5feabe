// Run-time check of the linked FFmpeg libraries.
#include <mutex>

#include "encoder/FFEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kav {

namespace {
struct TLibVersion {
    const char *name;
    unsigned (*version)();
    unsigned major;
};
}  // namespace

bool CheckAVLibraries(std::string &err)
{
    static std::once_flag devices;
    std::call_once(devices, [] { avdevice_register_all(); });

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
        unsigned got = l.version() >> 16;
        if (got != l.major) {
            err = std::string(l.name) + " major version " + std::to_string(got) + " found, " +
                  std::to_string(l.major) + " expected";
            return false;
        }
    }
    for (const char *m : {"mp4", "avi", "asf"})
        if (!av_guess_format(m, nullptr, nullptr)) {
            err = std::string("Muxer '") + m + "' not found in the FFmpeg libraries";
            return false;
        }
    for (const char *e : {"libx264", "mpeg4", "wmv2", "aac", "libmp3lame", "wmav2"})
        if (!avcodec_find_encoder_by_name(e)) {
            err = std::string("Encoder '") + e + "' not found in the FFmpeg libraries";
            return false;
        }
    for (const char *f : {"movie", "overlay", "fps"})
        if (!avfilter_get_by_name(f)) {
            err = std::string("Filter '") + f + "' not found in the FFmpeg libraries";
            return false;
        }
    return true;
}

}  // namespace kav
