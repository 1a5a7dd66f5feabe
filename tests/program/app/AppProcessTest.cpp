// The real program under the test X server: start, close from outside, and
// what it leaves in its settings file.
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestXServer.h"

namespace {

namespace fs = std::filesystem;

class AppProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-test-env.sh";
        // The program keeps its settings beside itself: give it a folder of its own.
        fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/kestrova", dir / "kestrova");
        fs::create_directories(dir / "home");
    }
    std::string RunAndTerminate(const std::string &exe, int sig = SIGTERM)
    {
        Program p(exe, dir / "home");
        EXPECT_TRUE(p.WaitForWindow()) << ReadText(dir / "home/stderr.txt");
        p.Signal(sig);
        EXPECT_EQ(p.Wait(), 0) << ReadText(dir / "home/stderr.txt");
        return ReadText(exe + ".ini");
    }
    TempDir dir;
};

TEST_F(AppProcess, FirstRunSavesDefaultsAndSecondRunRestoresEveryValue)
{
    const std::string defaults = "[cfg]\nfrom=0\noutext=mp4\nvideoChoseId=-1\nAudioChoseId=-1\nqingxidu=1000k\n"
                                 "hotkey1=32880\nhotkey2=32881\nsavedir=" +
                                 dir / "home/Videos" +
                                 "\nshowcuor=1\nhug=0\nfps=15\nshuiyingChose=1\nshuiyingFile=\nlanguage=zh\n";
    std::string first = RunAndTerminate(dir / "kestrova");
    // Device indexes depend on the devices the machine has; compare the rest.
    auto withoutDevices = [](std::string text) {
        for (const char *key : {"videoChoseId=", "AudioChoseId="}) {
            size_t at = text.find(key);
            if (at != std::string::npos)
                text.erase(at, text.find('\n', at) - at + 1);
        }
        return text;
    };
    EXPECT_EQ(withoutDevices(first), withoutDevices(defaults));

    // Every value changed by hand, hotkey1 in hexadecimal and a hue shift.
    std::ofstream(dir / "kestrova.ini")
        << "[cfg]\nfrom=1\noutext=wmv\nqingxidu=500k\nhotkey1=0x4074\nhotkey2=$2071\n"
           "savedir=/srv/录像 folder\nshowcuor=0\nhug=200\nfps=60\nshuiyingChose=2\nshuiyingFile=/m/水印.png\n"
           "language=en\n";
    std::string second = RunAndTerminate(dir / "kestrova", SIGINT);
    EXPECT_EQ(withoutDevices(second), "[cfg]\nfrom=1\noutext=wmv\nqingxidu=500k\nhotkey1=16500\nhotkey2=8305\n"
                                      "savedir=/srv/录像 folder\nshowcuor=0\nhug=200\nfps=60\nshuiyingChose=2\n"
                                      "shuiyingFile=/m/水印.png\nlanguage=en\n");
    EXPECT_NE(second.find("videoChoseId="), std::string::npos);
    EXPECT_NE(second.find("AudioChoseId="), std::string::npos);
}

// The stall guard: a main thread that does not answer is written to the log
// with how long and in what step; one that answers is not.
TEST_F(AppProcess, AMainThreadThatDoesNotAnswerIsLogged)
{
    ScopedEnv block("KESTROVA_TEST_STALL_MS", "1500");
    Program p(dir / "kestrova", dir / "home");
    ASSERT_TRUE(p.WaitForWindow()) << p.Stderr();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(MainThreadStalls(p.Stderr()).empty()) << p.Stderr();
    p.AllowStall(2000);
    p.Signal(SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::vector<int> stalls = MainThreadStalls(p.Stderr());
    ASSERT_EQ(stalls.size(), 1u) << p.Stderr();
    EXPECT_GE(stalls[0], 1400);
    EXPECT_LE(stalls[0], 2000);
    EXPECT_NE(p.Stderr().find("(step: a block asked for by a test)"), std::string::npos) << p.Stderr();
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0) << p.Stderr();
}

TEST_F(AppProcess, ACopyUnderAnotherNameKeepsItsOwnSettings)
{
    fs::copy_file(dir / "kestrova", dir / "screen-rec");
    std::ofstream(dir / "kestrova.ini") << "[cfg]\noutext=avi\n";
    std::string copy = RunAndTerminate(dir / "screen-rec");
    EXPECT_NE(copy.find("outext=mp4\n"), std::string::npos);
    EXPECT_EQ(ReadText(dir / "kestrova.ini"), "[cfg]\noutext=avi\n");
}

TEST_F(AppProcess, TheEndOfTheDisplaySavesTheSettingsAndFinishesTheRecording)
{
    fs::create_directories(dir / "Libs");
    fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/Libs/SoundTrack.dll", dir / "Libs/SoundTrack.dll");
    // A display of its own, so that ending it disturbs no other test.
    TestXServer server("800x600x24");
    ASSERT_TRUE(server.Running());
    auto display = std::make_unique<ScopedEnv>("DISPLAY", server.Display());
    {
        std::ofstream(dir / "kestrova.ini")
            << "[cfg]\nhug=33\nAudioChoseId=0\nsavedir=" << dir / "out" << "\n";
        Program p(dir / "kestrova", dir / "home");
        EXPECT_TRUE(p.WaitForWindow());
        // A recording is running when the display ends.
        RunCommand({"xdotool", "key", "alt+F1"});
        for (int i = 0; i < 150 && !fs::exists(dir / "out"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::seconds(8));
        server.Stop();
        EXPECT_NE(p.Wait(), -1) << "the program outlived its display";
    }
    display.reset();
    std::string saved = ReadText(dir / "kestrova.ini");
    EXPECT_NE(saved.find("hotkey2=32881\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("hug=33\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("shuiyingChose=1\n"), std::string::npos) << saved;
    std::vector<fs::path> files;
    for (auto &e : fs::directory_iterator(dir / "out"))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const TProbe probe = Probe(files[0].string());
    EXPECT_TRUE(probe.ok);
    EXPECT_GT(probe.duration, 1.0);
}

TEST_F(AppProcess, ASignalWhileAStartUpBoxIsOpenEndsTheProgram)
{
    // A first copy holds the hotkeys, so the second one starts with a box
    // saying they are taken.
    fs::create_directories(dir / "first/home");
    fs::copy_file(dir / "kestrova", dir / "first/kestrova");
    Program first(dir / "first/kestrova", dir / "first/home");
    ASSERT_TRUE(first.WaitForWindow()) << first.Stderr();
    const struct {
        const char *name;
        bool writable;
    } cases[] = {{"settings saved", true}, {"settings file that cannot be written", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "kestrova.ini");
        // A folder in the settings file's place cannot be replaced by a file,
        // also not by root.
        if (c.writable)
            std::ofstream(dir / "kestrova.ini") << "[cfg]\nhug=40\n";
        else
            fs::create_directory(dir / "kestrova.ini");
        Program second(dir / "kestrova", dir / "home");
        bool boxOpen = false;
        for (int i = 0; i < 300 && !boxOpen; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            boxOpen = second.Stderr().find("热键有冲突") != std::string::npos;
        }
        ASSERT_TRUE(boxOpen) << second.Stderr();
        // The box is on the screen: its window carries the program's title.
        EXPECT_EQ(RunCommand({"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                              std::to_string(second.Pid()), "--name", "^Kestrova$"}),
                  0);
        second.Signal(SIGTERM);
        EXPECT_EQ(second.Wait(2), 0) << second.Stderr();
        if (c.writable) {
            const std::string saved = ReadText(dir / "kestrova.ini");
            EXPECT_NE(saved.find("hotkey1=32880\n"), std::string::npos) << saved;
            EXPECT_NE(saved.find("hug=40\n"), std::string::npos) << saved;
            EXPECT_NE(saved.find("shuiyingChose=1\n"), std::string::npos) << saved;
        } else {
            EXPECT_NE(second.Stderr().find("Unable to write to"), std::string::npos) << second.Stderr();
        }
    }
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

TEST_F(AppProcess, WithoutADisplayItSaysSo)
{
    Program p(dir / "kestrova", dir / "home", false);
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_NE(ReadText(dir / "home/stderr.txt").find("no X display"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "kestrova.ini"));
}

}  // namespace
