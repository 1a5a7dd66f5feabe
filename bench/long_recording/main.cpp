// A long recording as a user makes one: the real program recording the
// whole 1920x1080 screen of a private X server (openbox managing its windows,
// so that the program minimises itself as on a desktop), with boxes moving
// and the computer's sound (a tone with clicks) playing, to an MP4 at the "high"
// quality (1000k and 128k of sound), started and stopped by a timed
// recording (`kestrova --duration`). Printed at the end:
// - resident memory after the first minute, its peak after that, and at the
//   end (it must not grow after the first minute);
// - the frames the capture dropped (the program's log);
// - A/V of a click near the start and near the end: where a player puts the
//   click (a decoded sound frame's pts plus the sample index) against the
//   picture of the clock drawn at that moment;
// - the file's size against its bitrates;
// - the time from the stop to the finished MP4, and the same file copied by
//   `ffmpeg -c copy -movflags +faststart` in the same run, as a ratio.
//
//   kestrova_long_recording [minutes] [folder]
// (default 60 minutes, /var/tmp: the file is about 500 MB an hour.)
// Built with the tests; run it as it is, not under scripts/with-test-env.sh
// (it starts its own X server and sound server).
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include "JourneyScreen.h"
#include "support/Process.h"
#include "support/ProgramCopy.h"
#include "support/ScopedEnv.h"
#include "support/SoundTestSupport.h"
#include "support/TestSoundServer.h"
#include "support/TestXServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kClockX = 40, kClockY = 40;
constexpr double kVideoKbits = 1000, kSoundKbits = 128;
constexpr int kClickLevel = 18000;

double Now()
{
    return double(MonotonicMs()) / 1000;
}

long RssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Segment {
    // The pictures: their pts and the clock they show.
    std::vector<std::pair<double, int64_t>> pictures;
    // The sound: each decoded frame's pts and its samples, mixed to mono.
    std::vector<std::pair<double, std::vector<float>>> sound;
};

// Decodes [from, to) of a file as a player does after a seek to `from`.
Segment Decode(const std::string &file, double from, double to, int64_t clockBase)
{
    Segment seg;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0)
        return seg;
    avformat_find_stream_info(fmt, nullptr);
    struct Stream {
        int index;
        AVCodecContext *codec;
    };
    std::vector<Stream> streams;
    for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        const int i = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
        if (i < 0)
            continue;
        const AVCodec *dec = avcodec_find_decoder(fmt->streams[i]->codecpar->codec_id);
        AVCodecContext *c = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(c, fmt->streams[i]->codecpar);
        avcodec_open2(c, dec, nullptr);
        streams.push_back({i, c});
    }
    av_seek_frame(fmt, -1, int64_t(std::max(0.0, from - 2) * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool past = false;
    while (!past && av_read_frame(fmt, pkt) >= 0) {
        for (const Stream &s : streams) {
            if (pkt->stream_index != s.index)
                continue;
            const AVRational tb = fmt->streams[s.index]->time_base;
            avcodec_send_packet(s.codec, pkt);
            while (avcodec_receive_frame(s.codec, frame) >= 0) {
                const double pts = double(frame->best_effort_timestamp) * av_q2d(tb);
                if (pts > to + 1)
                    past = true;
                if (pts < from || pts >= to)
                    continue;
                if (s.codec->codec_type == AVMEDIA_TYPE_VIDEO) {
                    const uint8_t *gray = frame->data[0] + (kClockY + ScreenClock::kMargin) * frame->linesize[0] +
                                          kClockX + ScreenClock::kMargin;
                    seg.pictures.push_back({pts, ScreenClock::Read(gray, frame->linesize[0], clockBase)});
                } else {
                    const int channels = frame->ch_layout.nb_channels;
                    std::vector<float> mono(size_t(frame->nb_samples), 0.0f);
                    const auto format = AVSampleFormat(frame->format);
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < frame->nb_samples; ++i) {
                            float v = 0;
                            switch (format) {
                            case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<float *>(frame->data[ch])[i]; break;
                            case AV_SAMPLE_FMT_FLT:
                                v = reinterpret_cast<float *>(frame->data[0])[i * channels + ch];
                                break;
                            case AV_SAMPLE_FMT_S16P:
                                v = reinterpret_cast<int16_t *>(frame->data[ch])[i] / 32768.0f;
                                break;
                            case AV_SAMPLE_FMT_S16:
                                v = reinterpret_cast<int16_t *>(frame->data[0])[i * channels + ch] / 32768.0f;
                                break;
                            default: break;
                            }
                            mono[size_t(i)] += v / float(channels);
                        }
                    seg.sound.push_back({pts, std::move(mono)});
                }
            }
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (Stream &s : streams)
        avcodec_free_context(&s.codec);
    avformat_close_input(&fmt);
    return seg;
}

// The A/V offset of a click played at monotonic clickMs: where a player
// puts its sound against the picture taken at that moment; NAN when either
// cannot be found.
double ClickOffset(const std::string &file, int64_t clickMs, double fileTimeGuess, int64_t clockBase)
{
    const Segment seg = Decode(file, fileTimeGuess - 3, fileTimeGuess + 3, clockBase);
    std::vector<double> offsets;
    for (const auto &[pts, clock] : seg.pictures)
        if (clock >= 0 && std::abs(clock - clickMs) < 1000)
            offsets.push_back(pts - double(clock) / 1000);
    if (offsets.empty())
        return NAN;
    std::nth_element(offsets.begin(), offsets.begin() + long(offsets.size() / 2), offsets.end());
    const double picture = double(clickMs) / 1000 + offsets[offsets.size() / 2];
    for (const auto &[pts, samples] : seg.sound)
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = pts + double(i) / 44100;
            if (t > picture - 0.5 && std::abs(samples[i]) * 32768 > kClickLevel)
                return t - picture;
        }
    return NAN;
}

double CpuSecondsOfChildren()
{
    struct rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const std::string parent = argc > 2 ? argv[2] : "/var/tmp";
    if (!(minutes >= 2)) {
        std::fprintf(stderr, "usage: kestrova_long_recording [minutes, at least 2] [folder]\n");
        return 2;
    }
    const int seconds = int(minutes * 60);
    std::string dirTemplate = parent + "/kestrova-long.XXXXXX";
    if (!mkdtemp(dirTemplate.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    CopyProgramTo(dir);
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir + "/run");

    TestXServer server("1920x1080x24", {"+extension", "XFIXES", "+extension", "RANDR"});
    if (!server.Running())
        return std::fprintf(stderr, "no Xvfb\n"), 1;
    ScopedEnv display("DISPLAY", server.Display());
    // A window manager, as on a desktop: the main window is minimised while
    // it records. Without one it stays on the screen under the moving boxes
    // and repaints all the hour, which users do not see.
    const pid_t wm = fork();
    if (wm == 0)
        ExecCommand({"openbox", "--sm-disable"});
    for (int i = 0; i < 100; ++i) {
        std::string root;
        RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &root);
        if (root.find("window id") != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    TestSoundServer sound;
    if (!sound.Ready())
        return std::fprintf(stderr, "no sound server\n"), 1;
    TonePlayer player("kestrova_null");
    const pid_t scene = fork();
    if (scene == 0)
        ExecCommand({std::string(KESTROVA_BINARY_DIR) + "/bench/screen_record/kestrova_screen_record", "scene"});
    std::this_thread::sleep_for(1s);
    ScreenClock clock(server.Display(), kClockX, kClockY);
    if (!player.Playing() || !clock.Ready())
        return std::fprintf(stderr, "no tone or no clock\n"), 1;

    std::ofstream(dir + "/kestrova.ini") << "[cfg]\nsavedir=" << dir << "/out\nAudioChoseId=" << MonitorListIndex()
                                         << "\nfrom=0\noutext=mp4\nqingxidu=1000k\nfps=15\n";
    Program app(dir + "/kestrova", dir + "/home");
    if (!app.WaitForWindow())
        return std::fprintf(stderr, "the program did not start:\n%s", app.Stderr().c_str()), 1;
    std::this_thread::sleep_for(1s);
    std::string said;
    if (RunCommand({dir + "/kestrova", "--duration", std::to_string(seconds) + "s"}, &said) != 0)
        return std::fprintf(stderr, "the timed recording was refused: %s\n", said.c_str()), 1;
    const double asked = Now();
    std::printf("%s", said.c_str());

    // The recording starts when the countdown ends.
    const double start = asked + 5;
    std::vector<std::pair<int64_t, double>> clicks;  // monotonic ms, seconds into the recording
    const double clickAt[] = {10, double(seconds) - 30};
    size_t nextClick = 0;
    long rssMinute = -1, rssPeakAfter = 0, rssLast = 0;
    double stopSeen = 0, savedSeen = 0;
    std::printf("recording %d s; resident memory every 5 minutes:\n", seconds);
    std::fflush(stdout);
    double nextReport = start + 300;
    while (!savedSeen) {
        const double t = Now();
        if (nextClick < 2 && t >= start + clickAt[nextClick]) {
            clicks.push_back({player.Click() / 1000, clickAt[nextClick]});
            ++nextClick;
        }
        const std::string log = app.Stderr();
        if (!stopSeen && log.find("kestrova: the scheduled recording ends") != std::string::npos)
            stopSeen = t;
        if (log.find("kestrova: recording saved: ") != std::string::npos)
            savedSeen = t;
        if (!stopSeen) {
            rssLast = RssKb(app.Pid());
            if (t >= start + 60) {
                if (rssMinute < 0)
                    rssMinute = rssLast;
                rssPeakAfter = std::max(rssPeakAfter, rssLast);
            }
            if (t >= nextReport) {
                std::printf("  %5.0f s: %ld kB\n", t - start, rssLast);
                std::fflush(stdout);
                nextReport += 300;
            }
        }
        if (t > start + seconds + 600)
            return std::fprintf(stderr, "no end:\n%s", app.Stderr().c_str()), 1;
        std::this_thread::sleep_for(50ms);
    }
    const std::string log = app.Stderr();
    int dropped = 0;
    for (size_t at = 0; (at = log.find("dropped", at)) != std::string::npos; ++at)
        ++dropped;
    app.Signal(SIGTERM);
    app.Wait();
    ::kill(scene, SIGTERM);
    ::waitpid(scene, nullptr, 0);
    ::kill(wm, SIGTERM);
    ::waitpid(wm, nullptr, 0);

    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir + "/out"))
        files.push_back(e.path());
    if (files.size() != 1)
        return std::fprintf(stderr, "%zu files\n", files.size()), 1;
    const std::string file = files[0].string();
    const TProbe probe = Probe(file);
    const double bytes = double(fs::file_size(file));
    const double expected = (kVideoKbits + kSoundKbits) * 1000 / 8 * probe.duration;

    // The peer: the finished file copied into a regular MP4 by ffmpeg.
    const double cpuBefore = CpuSecondsOfChildren();
    const double copyStart = Now();
    RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file, "-c", "copy", "-movflags", "+faststart",
                dir + "/copy.mp4"});
    const double copyWall = Now() - copyStart, copyCpu = CpuSecondsOfChildren() - cpuBefore;
    fs::remove(dir + "/copy.mp4");

    std::printf("file: %.1f s, %.1f MB, %.3f of the bitrates' %.1f MB\n", probe.duration, bytes / 1e6, bytes / expected,
                expected / 1e6);
    std::printf("memory: %ld kB after the first minute, peak after it %ld kB, at the end %ld kB (growth %+.1f%%)\n",
                rssMinute, rssPeakAfter, rssLast, 100.0 * double(rssPeakAfter - rssMinute) / double(rssMinute));
    std::printf("frames dropped: %d\n", dropped);
    for (const auto &[ms, into] : clicks) {
        const double av = ClickOffset(file, ms, into, clock.Base());
        std::printf("A/V at %.0f s: %+.1f ms\n", into, av * 1000);
    }
    const double finish = savedSeen - stopSeen;
    std::printf("stop to finished file: %.2f s; ffmpeg -c copy -movflags +faststart of it: %.2f s wall, %.2f s CPU\n",
                finish, copyWall, copyCpu);
    std::printf("finish_ratio=%.2f\n", finish / copyWall);
    fs::remove_all(dir);
    return 0;
}
