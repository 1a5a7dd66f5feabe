// CPU time of the capture device recording two sound sources mixed against
// recording one, in the same run: both read from a sound server's output
// (under scripts/with-test-env.sh, its null sink) for the same wall time,
// in turns, and the process's CPU time of each turn is counted.
//   scripts/with-test-env.sh build/bench/sound_mix_bench [seconds per turn] [source]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "../CpuTime.h"
#include "capture/CaptureDevice.h"
#include "encoder/AvPtr.h"

namespace {

// Reads the device for `seconds` of wall time; returns the CPU seconds the
// process spent, or -1 when the device did not open.
double RecordFor(const std::string &source, bool mixed, double seconds)
{
    AVFormatContext *s = avformat_alloc_context();
    s->url = av_strdup(("audio=" + source).c_str());
    void *priv = av_mallocz(size_t(gdi_capture_format.priv_data_size));
    *static_cast<const AVClass **>(priv) = gdi_capture_format.priv_class;
    av_opt_set_defaults(priv);
    s->priv_data = priv;
    if (mixed)
        av_opt_set(priv, "mix_audio", source.c_str(), 0);
    double cpu = -1;
    const double before = SelfCpu();
    if (gdi_capture_format.read_header(s) == 0) {
        kav::PacketPtr pkt = kav::MakePacket();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int64_t bytes = 0;
        while (std::chrono::steady_clock::now() < end) {
            const int ret = gdi_capture_format.read_packet(s, pkt.get());
            if (ret >= 0) {
                bytes += pkt->size;
                av_packet_unref(pkt.get());
            } else if (ret != AVERROR(EAGAIN)) {
                break;
            }
        }
        cpu = SelfCpu() - before;
        if (bytes == 0)
            std::fprintf(stderr, "no sound came in\n");
    } else {
        std::fprintf(stderr, "the device did not open\n");
    }
    gdi_capture_format.read_close(s);
    av_opt_free(s->priv_data);
    av_freep(&s->priv_data);
    avformat_free_context(s);
    return cpu;
}

}  // namespace

int main(int argc, char **argv)
{
    const double turn = argc > 1 ? std::atof(argv[1]) : 15;
    const std::string source = argc > 2 ? argv[2] : "kestrova_null.monitor";
    av_log_set_level(AV_LOG_ERROR);
    register_gdi_capture();
    // In turns, so that whatever else the machine does weighs on both alike.
    double one = 0, two = 0;
    for (int round = 0; round < 2; ++round) {
        const double a = RecordFor(source, false, turn), b = RecordFor(source, true, turn);
        if (a < 0 || b < 0)
            return 1;
        one += a;
        two += b;
    }
    const double wall = 2 * turn;
    std::printf("one source: %.4f of a core; two mixed: %.4f of a core\n", one / wall, two / wall);
    std::printf("ratio two/one: %.2f; extra: %.2f %% of one core\n", two / one, (two - one) / wall * 100);
    return 0;
}
