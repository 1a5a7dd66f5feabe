// Encodes the same 300 BGRA 1920x1080 frames with each container's recording
// job through the engine and through the ffmpeg command line, interleaved,
// and compares the CPU time the two spend.
//
//   encode_bench [rounds] [engine]
// (default 1 round; the ratio uses the sums; "engine" runs only the engine's
// side, for profiling it)
//
// The frames look like a desktop: a still background with a window that
// moves and changes. Both sides get them the same way a recording does: the
// engine from an input device of the additional list, ffmpeg as raw video on
// a pipe. The last line reads "ratio_mp4=<x> ratio_avi=<x> ratio_wmv=<x>",
// the CPU time of the engine divided by that of ffmpeg. The time the engine's
// process spends drawing the frames is left out, as ffmpeg's frames are
// drawn by this program, outside ffmpeg; copying them into packets counts.
#include <fcntl.h>
#include <time.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../CpuTime.h"
#include "encoder/FFEncoder.h"
#include "encoder/InputFormat.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 300;
constexpr size_t kFrameBytes = static_cast<size_t>(kW) * kH * 4;

std::vector<uint8_t> g_background;

void MakeBackground()
{
    g_background.resize(kFrameBytes);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t *p = &g_background[(static_cast<size_t>(y) * kW + x) * 4];
            const bool bar = y > kH - 40;  // a task bar
            p[0] = bar ? 60 : static_cast<uint8_t>(120 + x * 60 / kW);
            p[1] = bar ? 50 : static_cast<uint8_t>(80 + y * 60 / kH);
            p[2] = bar ? 50 : 40;
            p[3] = 255;
            if (!bar && (x / 96 + y / 96) % 7 == 0 && x % 96 > 20 && x % 96 < 76 && y % 96 > 20 && y % 96 < 76)
                p[0] = p[1] = p[2] = 230;  // icons
        }
}

// Frame n: the background with a 640x400 window whose position and text
// lines change from frame to frame.
void RenderFrame(int n, uint8_t *dst)
{
    std::memcpy(dst, g_background.data(), kFrameBytes);
    const int wx = 200 + (n * 7) % 900, wy = 150 + (n * 3) % 400;
    for (int y = 0; y < 400; ++y) {
        uint8_t *row = dst + (static_cast<size_t>(wy + y) * kW + wx) * 4;
        for (int x = 0; x < 640; ++x) {
            uint8_t *p = row + x * 4;
            const bool title = y < 28;
            const bool text = !title && (y / 14) % 2 == 0 && ((x / 6 + y / 14 + n) % 9) < 6 && x > 12 && x < 620;
            const uint8_t v = title ? 200 : text ? 20 : 250;
            p[0] = title ? 180 : v;
            p[1] = title ? 120 : v;
            p[2] = title ? 60 : v;
            p[3] = 255;
        }
    }
}

// The bench's input device: the 300 frames at 15 a second, as fast as the
// engine reads them.
struct BenchCtx {
    const AVClass *cls;
    int next;
};
const AVOption kBenchOptions[] = {{}};
AVClass MakeBenchClass()
{
    AVClass c{};
    c.class_name = "BenchFrames";
    c.item_name = av_default_item_name;
    c.option = kBenchOptions;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}
const AVClass kBenchClass = MakeBenchClass();

int BenchReadHeader(AVFormatContext *s)
{
    AVStream *st = avformat_new_stream(s, nullptr);
    if (!st)
        return AVERROR(ENOMEM);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    st->codecpar->format = AV_PIX_FMT_BGRA;
    st->codecpar->width = kW;
    st->codecpar->height = kH;
    st->time_base = AVRational{1, 15};
    st->avg_frame_rate = st->r_frame_rate = AVRational{15, 1};
    return 0;
}

// CPU time spent drawing the frames inside the engine's process; ffmpeg's
// frames are drawn by this program, outside ffmpeg.
double g_deviceCpu = 0;

double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int BenchReadPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *c = static_cast<BenchCtx *>(s->priv_data);
    if (c->next >= kFrames)
        return AVERROR_EOF;
    // Drawing the scene stands for the screen grab and is left out of the
    // engine's time; the copy into a new packet is what a device does and
    // counts.
    static std::vector<uint8_t> screen(kFrameBytes);
    const double start = ThreadCpu();
    RenderFrame(c->next, screen.data());
    g_deviceCpu += ThreadCpu() - start;
    // Packet buffers come from a pool, as in a capture device with a frame
    // pool.
    static AVBufferPool *pool = av_buffer_pool_init(kFrameBytes + AV_INPUT_BUFFER_PADDING_SIZE, av_buffer_alloc);
    pkt->buf = av_buffer_pool_get(pool);
    if (!pkt->buf)
        return AVERROR(ENOMEM);
    pkt->data = pkt->buf->data;
    pkt->size = static_cast<int>(kFrameBytes);
    std::memcpy(pkt->data, screen.data(), kFrameBytes);
    pkt->pts = pkt->dts = c->next++;
    pkt->stream_index = 0;
    return pkt->size;
}

int BenchReadClose(AVFormatContext *)
{
    return 0;
}

TInputFormat g_benchFormat = [] {
    TInputFormat f;
    f.name = "benchframes";
    f.long_name = "frames of the encode benchmark";
    f.flags = AVFMT_NOFILE;
    f.priv_class = &kBenchClass;
    f.priv_data_size = sizeof(BenchCtx);
    f.read_header = BenchReadHeader;
    f.read_packet = BenchReadPacket;
    f.read_close = BenchReadClose;
    return f;
}();

struct Job {
    const char *ext;
    const char *options;  // the recording job's output options, no sound
};
const Job kJobs[] = {
    {"mp4", " -c:v libx264 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 2000k"},
    {"avi", " -c:v mpeg4 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 2000k"},
    {"wmv", " -c:v wmv2 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 2000k"},
};

double RunEngine(const Job &job, const std::string &out)
{
    TFFEncoder enc(nullptr);
    g_deviceCpu = 0;
    const double start = SelfCpu();
    int t = enc.AddTask("frames", {"-f benchframes"});
    if (t < 0 || enc.SetOutput(t, out, {job.options}) < 0 || !enc.Start(1)) {
        std::fprintf(stderr, "engine: %s\n", enc.LastErrMsg().c_str());
        std::exit(1);
    }
    // The device ends after the 300 frames.
    while (enc.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    enc.Stop(true);
    const double cpu = SelfCpu() - start - g_deviceCpu;
    enc.ClearTasks();
    return cpu;
}

// ffmpeg reads the frames from a pipe; its CPU time comes from wait4.
double RunFfmpeg(const Job &job, const std::string &out)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    std::string cmd = "exec ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r 15 -i pipe:0" +
                      std::string(job.options) + " '" + out + "'";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    std::vector<uint8_t> frame(kFrameBytes);
    for (int n = 0; n < kFrames; ++n) {
        RenderFrame(n, frame.data());
        size_t done = 0;
        while (done < kFrameBytes) {
            ssize_t w = write(fds[1], frame.data() + done, kFrameBytes - done);
            if (w <= 0) {
                std::fprintf(stderr, "ffmpeg pipe closed\n");
                std::exit(1);
            }
            done += static_cast<size_t>(w);
        }
    }
    close(fds[1]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return CpuSeconds(ru);
}

}  // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const bool engineOnly = argc > 2 && std::strcmp(argv[2], "engine") == 0;
    TFFEncoder check(nullptr);
    if (!check.LoadAVLib("")) {
        std::fprintf(stderr, "%s\n", check.LastErrMsg().c_str());
        return 1;
    }
    av_log_set_level(AV_LOG_ERROR);
    AddAdditionalInputFormat(&g_benchFormat);
    MakeBackground();
    char dirTemplate[] = "/tmp/kestrova-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);

    double ours[3] = {0, 0, 0}, theirs[3] = {0, 0, 0};
    for (int r = 0; r < rounds; ++r)
        for (int j = 0; j < 3; ++j) {
            const std::string a = dir + "/engine." + kJobs[j].ext, b = dir + "/ffmpeg." + kJobs[j].ext;
            const double e = RunEngine(kJobs[j], a);
            const double f = engineOnly ? 1.0 : RunFfmpeg(kJobs[j], b);
            ours[j] += e;
            theirs[j] += f;
            std::printf("round %d %s: engine %.2f s CPU (+%.2f s drawing frames), ffmpeg %.2f s CPU, ratio %.3f\n",
                        r + 1, kJobs[j].ext, e, g_deviceCpu, f, e / f);
            std::fflush(stdout);
            std::remove(a.c_str());
            std::remove(b.c_str());
        }
    rmdir(dir.c_str());
    std::printf("ratio_mp4=%.3f ratio_avi=%.3f ratio_wmv=%.3f\n", ours[0] / theirs[0], ours[1] / theirs[1],
                ours[2] / theirs[2]);
    return 0;
}
