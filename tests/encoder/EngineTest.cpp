/*
 * Runs the engine on the real FFmpeg libraries, mostly with generated lavfi input, and judges it
 * by the files, messages and events it leaves. A typical test adds a task, gives it an output,
 * starts it, then pumps the shared queue until the engine is idle or stops it. End notices gather
 * in the fixture's list, the task's own before the one with index -1. Working lasts until
 * ClearTasks, so tests that loop over recordings clear both the engine and the list between runs.
 * Other tests cover refused options and the check of the libraries, which needs no engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include "support/EngineTestSupport.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestSoundServer.h"
#include "encoder/FFEncoder.h"

namespace {

// A lavfi source of a moving test picture in BGRA and, optionally, a tone.
std::string LavfiSource(double seconds, bool sound, int w = 320, int h = 240)
{
    // The labels out0 and out1 give lavfi its stream numbers, picture 0 and sound 1. One second
    // without sound yields "testsrc2=size=320x240:rate=15:duration=1.000000,format=bgra[out0]".
    std::string v = "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                    ":rate=15:duration=" + std::to_string(seconds) + ",format=bgra[out0]";
    if (sound)
        v += ";sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
             ",aformat=channel_layouts=stereo[out1]";
    return v;
}

// Gives each test a fresh engine, queue and folder. inv is declared before enc because members are
// initialised in that order and enc is built from it.
class Engine : public ::testing::Test {
protected:
    std::shared_ptr<TQueueInvoker> inv = std::make_shared<TQueueInvoker>();
    TFFEncoder enc{inv};
    TempDir dir;
    std::vector<TTerminateInfo> terminates;

    void SetUp() override
    {
        ASSERT_TRUE(enc.LoadAVLib("")) << enc.LastErrMsg();
        enc.OnTerminate = [this](const TTerminateInfo &i) { terminates.push_back(i); };
    }
};

// The source ends by itself after one second, so the task has to finish without Stop. The file is
// then judged from outside, by its codec names and length.
TEST_F(Engine, LavfiToMp4EndToEnd)
{
    int t = enc.AddTask(LavfiSource(1, true), {"-f lavfi"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    std::string out = dir / "a.mp4";
    ASSERT_GE(enc.SetOutput(t, out, {"-c:a aac -strict experimental -b:a 128k -ar 44100 -c:v libx264 -pix_fmt yuv420p "
                                     "-g 15 -preset ultrafast -b:v 500k"}),
              0)
        << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(PumpUntilIdle(enc, *inv, 20000));
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(terminates[0].Finished) << terminates[0].ExceptionMsg;
    TProbe p = Probe(out);
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.Find("video"));
    EXPECT_EQ(p.Find("video")->at("codec_name"), "h264");
    EXPECT_EQ(p.Find("audio")->at("codec_name"), "aac");
    EXPECT_NEAR(p.duration, 1.0, 0.15);
}

}  // namespace

namespace {

// Baseline of what a failed call could leave behind.
struct TLeakCheck {
    // Both readings are taken as the object is created, so create it after everything that may
    // rightly stay open.
    int fds = OpenFdCount();
    int threads = ThreadCount();
};

// Each message is compared whole, so a change in wording fails the test. The cases fail at
// different points: reading the option string, choosing the format, opening the input.
TEST_F(Engine, BadInputOptionsFailClearly)
{
    const struct {
        const char *name, *options, *message;
    } cases[] = {
        {"testsrc2", "-f nosuchformat", "Unknown input format: 'nosuchformat'"},
        {"testsrc2", "-f lavfi -bogus 1", "Unrecognized option 'bogus'."},
        {"testsrc2", "-f lavfi -r", "Missing argument for option 'r'."},
        {"testsrc2", "-f lavfi -graph \"x", "Unterminated quote in option string"},
        {"testsrc2", "lavfi", "Unable to parse option value 'lavfi'"},
        // The input's own words come before the error code, as in ffmpeg.
        {"nosuchfilter_x", "-f lavfi", "No such filter: 'nosuchfilter_x'\nnosuchfilter_x: Invalid argument"},
        {"/nonexistent/file.mp4", "", "/nonexistent/file.mp4: No such file or directory"},
    };
    TLeakCheck before;
    for (const auto &c : cases) {
        EXPECT_LT(enc.AddTask(c.name, {c.options}), 0) << c.options;
        EXPECT_EQ(enc.LastErrMsg(), c.message) << c.options;
    }
    EXPECT_FALSE(enc.Start(1));  // no task was kept
    EXPECT_FALSE(enc.Working());
    EXPECT_EQ(OpenFdCount(), before.fds);
    EXPECT_EQ(ThreadCount(), before.threads);
}

// All cases run against one open task, which shows that a refused output leaves the task usable.
TEST_F(Engine, BadOutputOptionsFailClearlyAndLeaveNoFile)
{
    const std::string missing = dir / "no/such/folder/a.mp4";
    const struct {
        std::string file, options, message;
    } cases[] = {
        {(dir / "a.mp4"), "-c:v nosuchcodec", "Unknown encoder 'nosuchcodec'"},
        {(dir / "a.mp4"), "-c:v aac", "Unknown encoder 'aac'"},
        {(dir / "a.mp4"), "-c:v libx264 -zzz 1", "Unrecognized option 'zzz'."},
        {(dir / "a.mp4"), "-c:v libx264 -b:v", "Missing argument for option 'b:v'."},
        {(dir / "a.mp4"), "-c:v libx264 -pix_fmt nosuchfmt", "Unknown pixel format requested: nosuchfmt."},
        {(dir / "a.mp4"), "-c:v libx264 -b:v lots", "Error setting option b to value lots: Invalid argument"},
        {(dir / "a.mp4"), "-c:v wmv2 -pix_fmt yuv444p", "Incompatible pixel format 'yuv444p' for codec 'wmv2'"},
        {(dir / "a.xyz"), "-c:v libx264", "Unable to find a suitable output format for '" + (dir / "a.xyz") + "'"},
        {missing, "-c:v libx264", missing + ": No such file or directory"},
    };
    int t = enc.AddTask("testsrc2=size=160x120:rate=15:duration=1", {"-f lavfi"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    // Taken after AddTask, since the open input stays for the whole loop and may hold descriptors
    // and threads of its own.
    TLeakCheck before;
    for (const auto &c : cases) {
        EXPECT_LT(enc.SetOutput(t, c.file, {c.options}), 0) << c.options;
        EXPECT_EQ(enc.LastErrMsg(), c.message) << c.options;
        EXPECT_FALSE(std::filesystem::exists(c.file)) << c.file;
    }
    EXPECT_EQ(OpenFdCount(), before.fds);
    EXPECT_EQ(ThreadCount(), before.threads);
    // The task is still there and takes a good output afterwards; an option
    // the encoder lacks only draws a warning, blanks around the text are fine.
    EXPECT_GE(enc.SetOutput(t, (dir / "b.avi"), {"  -c:v mpeg4 -preset ultrafast -b:v 500k  "}), 0)
        << enc.LastErrMsg();
    // This output was accepted but never started; removing its task must leave no file of it.
    EXPECT_TRUE(enc.RemoveTask(t));
    EXPECT_FALSE(std::filesystem::exists((dir / "b.avi")));
}

TEST_F(Engine, ClearTasksRefusedWhileWorking)
{
    int t = enc.AddTask("testsrc2=size=160x120:rate=15", {"-f lavfi"});  // endless
    ASSERT_GE(t, 0);
    ASSERT_GE(enc.SetOutput(t, (dir / "c.mp4"), {"-c:v libx264 -preset ultrafast"}), 0) << enc.LastErrMsg();
    // Neither a task index nor -1, so the check below cannot pass unless OnStart was called.
    int started = -2;
    std::thread::id startThread;
    enc.OnStart = [&](int i) {
        started = i;
        startThread = std::this_thread::get_id();
    };
    ASSERT_TRUE(enc.Start(1));
    EXPECT_EQ(started, t);  // inside Start, on this thread
    EXPECT_EQ(startThread, std::this_thread::get_id());
    EXPECT_TRUE(enc.Working());
    EXPECT_FALSE(enc.ClearTasks());
    EXPECT_EQ(enc.LastErrMsg(), "Cannot ClearTasks while working.");
    EXPECT_FALSE(enc.Start(1));
    PumpFor(*inv, 100);
    enc.Stop(true);
    EXPECT_FALSE(enc.Running());
    EXPECT_TRUE(enc.Working());  // until ClearTasks
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_EQ(terminates[0].TaskIndex, t);
    EXPECT_TRUE(terminates[0].Finished);
    EXPECT_EQ(terminates[1].TaskIndex, -1);
    EXPECT_TRUE(enc.ClearTasks());
    EXPECT_FALSE(enc.Working());
    EXPECT_FALSE(enc.Paused());
    EXPECT_EQ(enc.LastErrMsg(), "");
    EXPECT_TRUE(Probe((dir / "c.mp4")).ok);
}

TEST_F(Engine, WriteErrorEndsTheTask)
{
    // Every write to /dev/full fails with "no space left".
    std::filesystem::create_symlink("/dev/full", std::filesystem::path(dir.path()) / "full.mp4");
    int t = enc.AddTask("testsrc2=size=320x240:rate=15:duration=3", {"-f lavfi"});
    ASSERT_GE(t, 0);
    // The link's name ends in .mp4, so the container is chosen as usual, and opening the target
    // succeeds. The failure therefore comes from a write in the running task, not from SetOutput.
    ASSERT_GE(enc.SetOutput(t, (dir / "full.mp4"), {"-c:v libx264 -preset ultrafast -b:v 2000k"}), 0)
        << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(PumpUntilIdle(enc, *inv, 20000));
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(terminates[0].Exception);
    EXPECT_FALSE(terminates[0].Finished);
    EXPECT_NE(terminates[0].ExceptionMsg.find("No space left on device"), std::string::npos)
        << terminates[0].ExceptionMsg;
    EXPECT_TRUE(enc.ClearTasks());
}

// A filesystem of 24 MB of its own (tmpfs, mounted by root only).
class TinyDisk : public Engine {
protected:
    // Stays empty when the root check skips the test, which tells TearDown that there is nothing
    // to unmount.
    std::string disk;
    void SetUp() override
    {
        Engine::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        disk = dir / "disk";
        std::filesystem::create_directory(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=24m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    void TearDown() override
    {
        // The engine still exists at this point, and after a failed check it may hold the
        // recording open. MNT_DETACH takes the mount away even then, where a plain unmount would
        // be refused as busy.
        if (!disk.empty())
            ::umount2(disk.c_str(), MNT_DETACH);
    }
};

// Writing until the disk is full: with a floor the task stops while there is
// room to finish the file; without one the disk fills up, and the room held
// in reserve lets the file be finished all the same. Either way the file
// plays, an AVI has its index, and the end notice says why.
TEST_F(TinyDisk, AFullDiskEndsTheTaskWithAPlayableFile)
{
    // The high bit rates and -qp 0 fill the 24 MB quickly. Each container is tried with a floor of
    // 3,000,000 bytes and with none, and the expected text tells the two ways of ending apart.
    const struct {
        const char *ext, *options;
        int64_t floor;
        const char *reason;
    } cases[] = {
        {"mp4", "-c:v libx264 -preset ultrafast -g 15 -qp 0", 3000000, "MB left on the disk of"},
        {"avi", "-c:v mpeg4 -g 15 -b:v 40M", 3000000, "MB left on the disk of"},
        {"wmv", "-c:v wmv2 -g 15 -b:v 40M", 3000000, "MB left on the disk of"},
        {"mp4", "-c:v libx264 -preset ultrafast -g 15 -qp 0", 0, "is full"},
        {"avi", "-c:v mpeg4 -g 15 -b:v 40M", 0, "is full"},
        {"wmv", "-c:v wmv2 -g 15 -b:v 40M", 0, "is full"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " floor " + std::to_string(c.floor));
        const std::string out = disk + "/rec." + c.ext;
        terminates.clear();
        enc.MinFreeBytes = c.floor;
        int t = enc.AddTask(LavfiSource(600, false, 640, 480), {"-f lavfi"});
        ASSERT_GE(t, 0) << enc.LastErrMsg();
        ASSERT_GE(enc.SetOutput(t, out, {c.options}), 0) << enc.LastErrMsg();
        ASSERT_TRUE(enc.Start(1));
        ASSERT_TRUE(PumpUntilIdle(enc, *inv, 60000));
        ASSERT_EQ(terminates.size(), 2u);
        EXPECT_FALSE(terminates[0].Finished);
        EXPECT_NE(terminates[0].ExceptionMsg.find(c.reason), std::string::npos) << terminates[0].ExceptionMsg;
        std::string frames;
        // ffprobe decodes the stream and counts what comes out, so a file with a good header but
        // no readable pictures fails.
        RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", out},
                   &frames);
        EXPECT_GT(std::atoi(frames.c_str()), 15) << "a second or more of picture plays";
        if (std::string(c.ext) == "avi") {
            // An AVI's idx1 chunk follows the picture data, so searching the last 2,000,000 bytes
            // is enough. grep -c counts matching lines, hence "at least 1" rather than an exact
            // number.
            const std::string index = ShellOutput("tail -c 2000000 '" + out + "' | grep -c idx1");
            EXPECT_GE(std::atoi(index.c_str()), 1) << "the index is written";
        }
        EXPECT_TRUE(enc.ClearTasks());
        // The next case needs the whole disk again, and a removed file frees its room only once
        // nothing has it open, so this comes after ClearTasks.
        std::filesystem::remove(out);
    }
}

TEST_F(Engine, StopRightAfterStartAndDestroyWhileRunning)
{
    int t = enc.AddTask("testsrc2=size=160x120:rate=15", {"-f lavfi"});
    ASSERT_GE(t, 0);
    ASSERT_GE(enc.SetOutput(t, (dir / "quick.avi"), {"-c:v mpeg4"}), 0) << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    // Nothing is pumped between Start and Stop, so the stop may come before any picture is
    // recorded. Stop(true) alone has to deliver both notices.
    enc.Stop(true);
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(enc.ClearTasks());

    // An engine released while its task runs stops it and delivers nothing.
    int events = 0;
    {
        TFFEncoder other(inv);
        other.OnTerminate = [&](const TTerminateInfo &) { ++events; };
        other.OnProgress = [&](const TProgressInfo &) { ++events; };
        int u = other.AddTask("testsrc2=size=160x120:rate=15", {"-f lavfi"});
        ASSERT_GE(u, 0);
        ASSERT_GE(other.SetOutput(u, (dir / "released.mp4"), {"-c:v libx264 -preset ultrafast"}), 0);
        ASSERT_TRUE(other.Start(1));
        // Sleeps rather than pumps, so that whatever the worker posts stays in the queue until the
        // engine is destroyed at the end of the block.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The queue outlives the engine; running what is left in it must not reach the released
    // engine's handlers. The file check then shows that destruction let the recording be
    // completed.
    inv->RunPending();
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(Probe((dir / "released.mp4")).ok);
}

}  // namespace

namespace {

// The picture named in the movie filter does not exist, so building the graph fails. Start still
// succeeds, and the error has to arrive with the task's end notice.
TEST_F(Engine, FilterThatCannotBeSetUpEndsTheTask)
{
    int t = enc.AddTask("testsrc2=size=160x120:rate=15:duration=1", {"-f lavfi"});
    ASSERT_GE(t, 0);
    // Accepted by SetOutput; the graph is built on the first picture.
    ASSERT_GE(enc.SetOutput(t, (dir / "f.mp4"),
                            {"-c:v libx264 -preset ultrafast -vf \"movie=" + (dir / "missing.png") +
                             " [watermark]; [in] [watermark] overlay=main_w-overlay_w-10:10 [out]\""}),
              0)
        << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(PumpUntilIdle(enc, *inv, 10000));
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(terminates[0].Exception);
    EXPECT_NE(terminates[0].ExceptionMsg.find("filter graph"), std::string::npos) << terminates[0].ExceptionMsg;
    EXPECT_TRUE(enc.ClearTasks());
}

}  // namespace

namespace {

// Output timestamps of the file's video packets, in seconds, in order.
std::vector<double> SortedVideoPacketTimes(const std::string &file)
{
    // Files store packets in coding order, in which display times may go back when B-frames are
    // used. Once sorted, neighbours are consecutive pictures.
    std::vector<double> t = VideoPacketTimes(file);
    std::sort(t.begin(), t.end());
    return t;
}

TEST_F(Engine, ConstantFrameRateFromIrregularInput)
{
    // The first source makes 60 pictures, of which 30 stay; the second makes 20, so ten are
    // repeated. Jitter of up to 20 ms is under half a slot of 66.7 ms. In the last, picture 8
    // moves from 0.533 s to 1.033 s and repeats have to fill the hole.
    const struct {
        const char *source;
        int frames;  // at 15 a second for 2 s
    } cases[] = {
        // Twice the rate: every other picture dropped.
        {"testsrc2=size=160x120:rate=30:duration=2", 30},
        // Two thirds of the rate: pictures repeated.
        {"testsrc2=size=160x120:rate=10:duration=2", 30},
        // Jittery and with a gap of half a second in the middle.
        {"testsrc2=size=160x120:rate=15:duration=2,setpts='(N/15+0.02*sin(N))/TB'", 30},
        {"testsrc2=size=160x120:rate=15:duration=1.5,setpts='(N/15+if(gte(N\\,8)\\,0.5\\,0))/TB'", 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        terminates.clear();
        int t = enc.AddTask(c.source, {"-f lavfi"});
        ASSERT_GE(t, 0) << enc.LastErrMsg();
        const std::string out = dir / "cfr.mp4";
        std::filesystem::remove(out);
        ASSERT_GE(enc.SetOutput(t, out, {"-c:v libx264 -preset ultrafast -r 15"}), 0) << enc.LastErrMsg();
        ASSERT_TRUE(enc.Start(1));
        ASSERT_TRUE(PumpUntilIdle(enc, *inv, 10000));
        ASSERT_TRUE(enc.ClearTasks());
        std::vector<double> times = SortedVideoPacketTimes(out);
        // One picture more or less is accepted, as the slot at the end may go either way.
        EXPECT_NEAR(static_cast<int>(times.size()), c.frames, 1);
        // The count alone would miss a gap made up by a duplicate elsewhere; the distance between
        // neighbours shows both.
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 15, 0.001) << "packet " << i;
    }
}

}  // namespace

namespace {

// A camera with its sound: the picture and the sound come from two inputs
// with clocks of their own (here a real-time test picture and the sound
// server's null sink).
TEST_F(Engine, PictureAndSoundFromTwoInputs)
{
    if (!HaveTestSoundServer())
        GTEST_SKIP() << "needs the test sound server (scripts/with-test-env.sh)";
    // The sound input first: it takes a moment to open, and the real-time
    // picture source would meanwhile run ahead of the recording.
    int t = enc.AddTask("kestrova_null.monitor", {"-f pulse"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    // Becomes a second input of the same task. The realtime filter holds this endless source to
    // the wall clock; without it, pictures would come as fast as they are read.
    ASSERT_GE(enc.AddInput(t, "testsrc2=size=160x120:rate=15,realtime", {"-f lavfi"}), 0) << enc.LastErrMsg();
    const std::string out = dir / "two.mp4";
    ASSERT_GE(enc.SetOutput(t, out, {"-c:a aac -b:a 128k -ar 44100 -c:v libx264 -preset ultrafast"}), 0)
        << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    PumpFor(*inv, 1500);
    enc.Stop(true);
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(terminates[0].Finished) << terminates[0].ExceptionMsg;
    TProbe p = Probe(out);
    ASSERT_TRUE(p.Find("video") && p.Find("audio"));
    const double v = std::atof(p.Find("video")->at("duration").c_str());
    const double a = std::atof(p.Find("audio")->at("duration").c_str());
    // Well below the 1.5 s pumped, to leave room for inputs that start slowly. What matters more
    // is that both streams cover nearly the same span.
    EXPECT_GT(v, 0.8);
    EXPECT_NEAR(a, v, 0.4);
}

}  // namespace

namespace {

// Runs without the fixture, as the checks ask the libraries directly. The first one passes only
// where the installed FFmpeg has all that the engine requires, so the result depends on the
// machine.
TEST(LibraryCheck, NamesTheMissingPiece)
{
    std::string err;
    EXPECT_TRUE(kav::CheckAVLibraries(err)) << err;
    // One case for each list: muxers, encoders, filters. The missing name stands second, so the
    // check has to go past a name that is found and still report the right one.
    const struct {
        kav::TAVRequirements req;
        const char *message;
    } cases[] = {
        {{{"mp4", "nosuchmux"}, {}, {}}, "Muxer 'nosuchmux' not found in the FFmpeg libraries"},
        {{{}, {"libx264", "libnosuch"}, {}}, "Encoder 'libnosuch' not found in the FFmpeg libraries"},
        {{{}, {}, {"overlay", "nosuchfilter"}}, "Filter 'nosuchfilter' not found in the FFmpeg libraries"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(kav::CheckAVRequirements(c.req, err));
        EXPECT_EQ(err, c.message);
    }
}

}  // namespace
