// The real program recording the test display with sound, ended in the ways
// a user meets: killed, stopped, out of room, the sound server gone. What is
// left is judged from the file as players decode it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestSoundServer.h"

namespace {

namespace fs = std::filesystem;

// What a player gets from a file, from a point on: seconds of decoded picture
// (frames at 15 a second), of decoded sound, and (from the start only) the
// time of the last picture.
struct TDecoded {
    double pictureSeconds = 0;
    double soundSeconds = 0;
    double lastPictureTime = 0;
};

TDecoded Decode(const std::string &file, double from = 0)
{
    TDecoded d;
    const std::string ss = from > 0 ? " -ss " + std::to_string(from) : std::string();
    const std::string frames = ShellOutput("ffmpeg -v error" + ss + " -i '" + file +
                                           "' -map 0:v:0 -f framecrc - 2>/dev/null | grep -c '^0,'");
    d.pictureSeconds = std::atof(frames.c_str()) / 15.0;
    // Mono 8 kHz 16-bit: 16000 bytes a second.
    const std::string bytes = ShellOutput("ffmpeg -v error" + ss + " -i '" + file +
                                          "' -map 0:a:0 -ac 1 -ar 8000 -f s16le - 2>/dev/null | wc -c");
    d.soundSeconds = std::atof(bytes.c_str()) / 16000.0;
    if (from > 0)
        return d;
    const std::string last = ShellOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                         "frame=pts_time -of csv=p=0 '" + file + "' 2>/dev/null | tail -n 1");
    d.lastPictureTime = std::atof(last.c_str());
    return d;
}

class RecordingEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-test-env.sh";
        fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/kestrova", dir / "kestrova");
        fs::create_directories(dir / "Libs");
        fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/Libs/SoundTrack.dll", dir / "Libs/SoundTrack.dll");
        fs::create_directories(dir / "home");
        ASSERT_TRUE(sound.Ready());
    }
    // Starts the program on settings recording the container with the sound
    // server's one input into folder, presses the start hotkey and waits for
    // the file. Null when it did not come.
    std::unique_ptr<Program> StartRecording(const std::string &ext, const std::string &folder,
                                            const std::string &bitrate = "1000k")
    {
        std::ofstream(dir / "kestrova.ini") << "[cfg]\noutext=" << ext << "\nAudioChoseId=1\nqingxidu=" << bitrate
                                             << "\nsavedir=" << folder << "\n";
        auto p = std::make_unique<Program>(dir / "kestrova", dir / "home");
        EXPECT_TRUE(p->WaitForWindow()) << p->Stderr();
        RunCommand({"xdotool", "key", "alt+F1"});
        for (int i = 0; i < 200 && RecordedFile(folder).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(RecordedFile(folder).empty()) << p->Stderr();
        return p;
    }
    // The one recording in folder (not a file being finished); empty: none.
    static std::string RecordedFile(const std::string &folder)
    {
        for (const fs::path &file : FilesIn(folder))
            if (file.extension() != ".part")
                return file.string();
        return {};
    }
    static bool WaitForText(Program &p, const std::string &text, int seconds)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            if (p.Stderr().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    TempDir dir;
    TestSoundServer sound;
};

struct TEndCase {
    const char *ext;
    bool kill;  // SIGKILL; otherwise the stop hotkey
};

void PrintTo(const TEndCase &c, std::ostream *os)
{
    *os << c.ext << (c.kill ? " killed" : " stopped");
}

class RecordingEndsIn : public RecordingEnds, public ::testing::WithParamInterface<TEndCase> {};

// Twelve seconds of recording, then the process is killed (or stopped): at
// most the last two seconds are lost, and a stopped MP4 is a regular one that
// seeks.
TEST_P(RecordingEndsIn, TwelveSecondsThenKilledOrStopped)
{
    const TEndCase &c = GetParam();
    const std::string folder = dir / "out";
    auto p = StartRecording(c.ext, folder);
    const std::string file = RecordedFile(folder);
    ASSERT_FALSE(file.empty());
    std::this_thread::sleep_for(std::chrono::seconds(12));
    if (c.kill) {
        p->Signal(SIGKILL);
        EXPECT_EQ(p->Wait(), 128 + SIGKILL);
    } else {
        RunCommand({"xdotool", "key", "alt+F2"});
        // The program ends once the stop has finished the file.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        p->Signal(SIGTERM);
        EXPECT_EQ(p->Wait(), 0) << p->Stderr();
    }
    const TDecoded d = Decode(file);
    EXPECT_GE(d.pictureSeconds, 10.0) << file;
    EXPECT_GE(d.soundSeconds, 10.0) << file;
    EXPECT_GE(d.lastPictureTime, 10.0) << file;
    if (std::string(c.ext) == "mp4" && !c.kill) {
        const auto boxes = Mp4TopLevelBoxes(file);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moov"), 1);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0) << "no fragments after a stop";
        // A seek to 6 s decodes the rest from there.
        const TDecoded rest = Decode(file, 6);
        EXPECT_NEAR(rest.pictureSeconds, d.pictureSeconds - 6, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordingEndsIn,
                         ::testing::Values(TEndCase{"mp4", true}, TEndCase{"avi", true}, TEndCase{"wmv", true},
                                           TEndCase{"mp4", false}),
                         [](const auto &info) {
                             return std::string(info.param.ext) + (info.param.kill ? "_killed" : "_stopped");
                         });

// The sound server dies during the recording: the picture goes on with
// silence in the sound's place, the user is told, and the file plays. The
// server's return is told too.
TEST_F(RecordingEnds, TheSoundServerGoingAwayLeavesThePictureRunning)
{
    const std::string folder = dir / "out";
    auto p = StartRecording("mp4", folder);
    const std::string file = RecordedFile(folder);
    ASSERT_FALSE(file.empty());
    std::this_thread::sleep_for(std::chrono::seconds(4));
    sound.Stop();
    EXPECT_TRUE(WaitForText(*p, "声音输入已断开：录制继续进行，没有声音。", 10)) << p->Stderr();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(sound.Restart());
    EXPECT_TRUE(WaitForText(*p, "声音输入已恢复：录制重新有了声音。", 10)) << p->Stderr();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(p->Stderr().find("录制已意外结束"), std::string::npos) << p->Stderr();
    RunCommand({"xdotool", "key", "alt+F2"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(), 0) << p->Stderr();
    const TDecoded d = Decode(file);
    EXPECT_GE(d.pictureSeconds, 8.0) << file;
    EXPECT_GE(d.lastPictureTime, 8.0) << file;
    EXPECT_GE(d.soundSeconds, d.pictureSeconds - 1.0) << "silence where the sound went away";
}

// A filesystem of its own (tmpfs; mounting needs root).
class TinyFilesystem : public RecordingEnds {
protected:
    void SetUp() override
    {
        RecordingEnds::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        fs::create_directories(disk);
    }
    bool Mount(const char *size)
    {
        mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, size) == 0;
        return mounted;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(disk.c_str(), MNT_DETACH);
    }
    std::string disk = dir / "disk";
    bool mounted = false;
};

TEST_F(TinyFilesystem, AStartWithTooLittleRoomIsRefused)
{
    ASSERT_TRUE(Mount("size=4m"));
    // Two minutes at 500k and the sound need 9.42 MB.
    std::ofstream(dir / "kestrova.ini") << "[cfg]\nqingxidu=500k\nsavedir=" << disk << "\n";
    Program p(dir / "kestrova", dir / "home");
    ASSERT_TRUE(p.WaitForWindow());
    RunCommand({"xdotool", "key", "alt+F1"});
    EXPECT_TRUE(WaitForText(p, "需要 10 MB", 10)) << p.Stderr();
    EXPECT_TRUE(RecordedFile(disk).empty());
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0);
}

TEST_F(TinyFilesystem, ARecordingStopsAtTheFloorWithAMessageAndAPlayableFile)
{
    for (const char *ext : {"mp4", "avi"}) {
        SCOPED_TRACE(ext);
        ASSERT_TRUE(Mount("size=24m"));
        auto p = StartRecording(ext, disk, "500k");
        const std::string file = RecordedFile(disk);
        ASSERT_FALSE(file.empty());
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // The disk fills up: 8.2 MB left, just over the floor of 8 MB.
        const int64_t free = int64_t(fs::space(disk).available);
        {
            std::ofstream filler(disk + "/filler", std::ios::binary);
            std::string block(1 << 20, 'x');
            for (int64_t left = free - 8200000; left > 0; left -= int64_t(block.size()))
                filler.write(block.data(), std::streamsize(std::min<int64_t>(left, int64_t(block.size()))));
        }
        EXPECT_TRUE(WaitForText(*p, "MB left on the disk", 60)) << p->Stderr();
        EXPECT_TRUE(WaitForText(*p, file, 5)) << "the message names the file kept\n" << p->Stderr();
        p->Signal(SIGTERM);
        EXPECT_EQ(p->Wait(), 0);
        const TDecoded d = Decode(file);
        EXPECT_GE(d.pictureSeconds, 2.0) << file;
        EXPECT_GE(d.soundSeconds, 2.0) << file;
        ::umount2(disk.c_str(), MNT_DETACH);
        mounted = false;
    }
}

}  // namespace
