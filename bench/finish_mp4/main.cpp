// The cost of finishing an MP4 recording: a fragmented file of one hour (the
// form a recording has while it runs) rewritten as a regular MP4 by the
// engine's finishing step, against the ffmpeg command line copying the same
// file with "-c copy" and with "-c copy -movflags +faststart", in the same run.
//
//   finish_bench [minutes] [rounds] [folder]
// (default 60 minutes, 1 round, /var/tmp: the file is about 500 MB a hour)
//
// The file holds 1280x720 H.264 at 1000 kbit/s and AAC at 128 kbit/s with a
// key frame every second, as the recorder writes them; it is made once from a
// minute of test picture and sound, repeated by stream copy. CPU time is the
// measure (the finishing step also flushes its file to the disk, which ffmpeg
// does not; the wall times are printed for reference). The last line reads
// "ratio=<x> ratio_faststart=<x>": the engine's CPU time divided by that of
// the plain copy and of the faststart copy.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../CpuTime.h"
#include "encoder/Mp4Finish.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a command without a shell; its CPU time from wait4, or -1 when it fails.
double RunTool(const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return CpuSeconds(ru);
}

void MustRun(const std::vector<std::string> &args)
{
    if (RunTool(args) < 0) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::string base = argc > 3 ? argv[3] : "/var/tmp";
    av_log_set_level(AV_LOG_ERROR);
    std::string tmpl = base + "/kestrova-finish-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const std::string sample = dir + "/minute.mp4", hour = dir + "/hour.mp4";
    const std::string frag = kav::kFragmentedMp4Flags;
    MustRun({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=15", "-f", "lavfi",
             "-i", "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264", "-preset", "ultrafast",
             "-pix_fmt", "yuv420p", "-g", "15", "-b:v", "1000k", "-c:a", "aac", "-b:a", "128k", "-movflags", frag,
             sample});
    MustRun({"ffmpeg", "-v", "error", "-y", "-stream_loop", std::to_string(minutes - 1), "-i", sample, "-c", "copy",
             "-movflags", frag, hour});
    std::printf("fragmented file: %d minutes, %.0f MB\n", minutes,
                std::filesystem::file_size(hour) / 1e6);

    double ours = 0, copy = 0, faststart = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::string work = dir + "/work.mp4", theirs = dir + "/ffmpeg.mp4";
        std::filesystem::copy_file(hour, work, std::filesystem::copy_options::overwrite_existing);
        double wall = Now();
        const double cpu0 = SelfCpu();
        std::string err;
        if (kav::RewriteAsRegularMp4(work, 0, err) < 0) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        const double e = SelfCpu() - cpu0;
        const double eWall = Now() - wall;
        wall = Now();
        const double c = RunTool({"ffmpeg", "-v", "error", "-y", "-i", hour, "-c", "copy", theirs});
        const double cWall = Now() - wall;
        wall = Now();
        const double f =
            RunTool({"ffmpeg", "-v", "error", "-y", "-i", hour, "-c", "copy", "-movflags", "+faststart", theirs});
        const double fWall = Now() - wall;
        if (c < 0 || f < 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        ours += e, copy += c, faststart += f;
        std::printf("round %d: engine %.2f s CPU (%.2f s wall), ffmpeg -c copy %.2f s CPU (%.2f s wall), "
                    "with +faststart %.2f s CPU (%.2f s wall)\n",
                    r + 1, e, eWall, c, cWall, f, fWall);
        std::fflush(stdout);
        std::filesystem::remove(work);
        std::filesystem::remove(theirs);
    }
    std::filesystem::remove_all(dir);
    std::printf("ratio=%.3f ratio_faststart=%.3f\n", ours / copy, ours / faststart);
    return 0;
}
