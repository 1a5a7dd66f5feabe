// Screens of other depths: a private X server at 16, 15 and 8 bits per pixel
// gives the matching raw-video pixel format, frame size and readable frames.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "CaptureTestSupport.h"

namespace {

// An Xvfb of its own, made the default display while it exists.
class PrivateServer {
public:
    explicit PrivateServer(int depth)
    {
        for (int n = 200; n < 260 && !pid_; n++) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0)
                continue;
            display_ = ":" + std::to_string(n);
            std::string screen = "320x240x" + std::to_string(depth);
            pid_ = fork();
            if (pid_ == 0) {
                execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                       "+extension", "XFIXES", static_cast<char *>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 100 && access(sock.c_str(), F_OK) != 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const char *old = std::getenv("DISPLAY");
        saved_ = old ? old : "";
        setenv("DISPLAY", display_.c_str(), 1);
    }
    ~PrivateServer()
    {
        if (saved_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", saved_.c_str(), 1);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = 0;
    std::string display_, saved_;
};

TEST(CaptureDepth, PixelFormatAndFrameSizeFollowTheScreen)
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb";
    struct Case {
        int depth;
        AVPixelFormat fmt;
        int bytesPerPixel;
    };
    for (Case tc : {Case{16, AV_PIX_FMT_RGB565LE, 2}, Case{15, AV_PIX_FMT_RGB555LE, 2}, Case{8, AV_PIX_FMT_PAL8, 1},
                    Case{24, AV_PIX_FMT_BGR0, 4}}) {
        SCOPED_TRACE(tc.depth);
        PrivateServer server(tc.depth);
        LogRecorder log;
        // An odd width: rows are padded to whole 32-bit words.
        DeviceInput in("video=0", {{"video_size", "63x40"}, {"capture_offset", "10,10"}, {"framerate", "30"}});
        ASSERT_EQ(in.Open(), 0) << log.Dump();
        AVStream *st = in.s->streams[0];
        EXPECT_EQ(st->codecpar->format, tc.fmt);
        int rowBytes = (63 * tc.bytesPerPixel + 3) / 4 * 4;
        EXPECT_EQ(in.ctx()->bmp_size, rowBytes * 40);
        EXPECT_EQ(in.ctx()->bpp, tc.bytesPerPixel * 8);
        AVPacket *pkt = av_packet_alloc();
        int got = 0;
        for (int i = 0; i < 10 && got < 2; i++) {
            int ret = gdi_capture_read_packet(in.s, pkt);
            if (ret >= 0) {
                EXPECT_EQ(ret, rowBytes * 40);
                got++;
                av_packet_unref(pkt);
            } else {
                ASSERT_EQ(ret, AVERROR(EAGAIN)) << log.Dump();
            }
        }
        EXPECT_EQ(got, 2);
        av_packet_free(&pkt);
    }
}

}  // namespace
