// Recording only what changed on Wayland: a screen cast whose desktop names
// what changed (video damage metadata) and sends nothing while nothing
// changes. Each picture in the file is the cast's picture with the moving box
// in one place and nowhere else, and the pictures while the desktop sends
// nothing are repeats, not pictures for the encoder.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureDevice.h"
#include "encoder/FFEncoder.h"
#include "support/CaptureTestSupport.h"
#include "support/TempDir.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
// The cast's box (see cast/TestCastStream.cpp): its side, and the rows its
// top may be at.
constexpr int kBox = 24, kBoxTop = kHeight / 4 + 40, kBoxBottom = kBoxTop + 20 + kBox;

// The cast, started for the test: its node, stopped at the end.
class TestCast {
public:
    TestCast()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(KESTROVA_TEST_CAST, KESTROVA_TEST_CAST, "--size", "320x240", "--damage", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until &&
               ::poll(&p, 1, 200) >= 0) {
            char c;
            if ((p.revents & POLLIN) && ::read(out[0], &c, 1) == 1)
                line += c;
            else if (p.revents & (POLLHUP | POLLERR))
                break;
        }
        ::close(out[0]);
        std::sscanf(line.c_str(), "node %u", &node_);
    }
    ~TestCast()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    unsigned Node() const { return node_; }

private:
    pid_t pid_ = -1;
    unsigned node_ = 0;
};

// A connection to the session's PipeWire, as the portal hands one out.
int PipeWireRemote()
{
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    const char *name = std::getenv("PIPEWIRE_REMOTE");
    if (!dir)
        return -1;
    const std::string path = std::string(dir) + "/" + (name ? name : "pipewire-0");
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

using Picture = std::vector<uint8_t>;  // yuv420p planes, rows unpadded

// The luma of the cast's picture without the box: red above, blue below, a
// light band down the middle, as converted (BT.601, limited range).
int BaseLuma(int x, int y)
{
    auto luma = [](int r, int g, int b) { return (66 * r + 129 * g + 25 * b + 128) / 256 + 16; };
    if (x >= kWidth / 2 - 10 && x < kWidth / 2 + 10)
        return luma(240, 240, 240);
    return y < kHeight / 2 ? luma(200, 40, 40) : luma(40, 40, 200);
}

// Where the box is in a picture (its top left corner as y * width + x), or
// -1 when the picture is not the base picture with one box.
int BoxIn(const Picture &p)
{
    const int white = (66 * 255 + 129 * 255 + 25 * 255 + 128) / 256 + 16;
    auto isWhite = [&](int x, int y) {
        return std::abs(p[size_t(y) * kWidth + x] - white) <= 1 && BaseLuma(x, y) != white;
    };
    int left = -1, top = -1;
    for (int y = kBoxTop; y < kBoxBottom && top < 0; ++y)
        for (int x = 0; x < kWidth && top < 0; ++x)
            if (isWhite(x, y)) {
                left = x;
                top = y;
            }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inBox = top >= 0 && x >= left && x < left + kBox && y >= top && y < top + kBox;
            const int want = inBox ? white : BaseLuma(x, y);
            if (std::abs(p[size_t(y) * kWidth + x] - want) > 1)
                return -1;
        }
    return top < 0 ? -1 : top * kWidth + left;
}

TEST(CastDamage, EachPictureShowsTheBoxOnceAndStillTimesAreRepeats)
{
    TestCast cast;
    ASSERT_NE(cast.Node(), 0u) << "the test cast did not start";
    const int fd = PipeWireRemote();
    ASSERT_GE(fd, 0) << "no PipeWire in the session";
    TempDir dir;
    const std::string path = dir / "cast.mp4";

    register_gdi_capture();
    TFFEncoder encoder(nullptr);
    ASSERT_TRUE(encoder.LoadAVLib("")) << encoder.LastErrMsg();
    const std::string in = "-f gdicapture -framerate 15 -capture_flags client-cursor -pipewire_fd " +
                           std::to_string(fd) + " -pipewire_node " + std::to_string(cast.Node());
    const int task = encoder.AddTask("video=0", {in});
    ASSERT_GE(task, 0) << encoder.LastErrMsg();
    ASSERT_GE(encoder.SetOutput(task, path, {"-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -g 15"}), 0)
        << encoder.LastErrMsg();
    TProgressInfo progress;
    encoder.OnProgress = [&](const TProgressInfo &p) { progress = p; };
    ASSERT_TRUE(encoder.Start(1)) << encoder.LastErrMsg();
    // Three rounds of moving and resting.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    encoder.Stop(true);
    encoder.ClearTasks();
    ::close(fd);

    const std::vector<Picture> pictures = DecodedPictures(path, kWidth, kHeight);
    ASSERT_GT(pictures.size(), 60u);
    std::vector<int> places;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const int at = BoxIn(pictures[i]);
        EXPECT_GE(at, 0) << "picture " << i << " is not the cast's picture with one box";
        places.push_back(at);
    }
    // The box moved and rested: several places, each for a while.
    int moves = 0;
    for (size_t i = 1; i < places.size(); ++i)
        moves += places[i] != places[i - 1];
    EXPECT_GT(moves, 10);
    EXPECT_EQ(progress.FrameNumber, std::ssize(pictures));
    // About half the time the desktop sends nothing: those slots are repeats.
    EXPECT_GT(progress.RepeatedFrames, std::ssize(pictures) / 4);
}

}  // namespace
