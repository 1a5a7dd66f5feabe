// The recording controller's states and failures, with the main window and
// the engine replaced by recorders of what the controller does to them.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include "state/SharedState.h"
#include "capture/CaptureNotices.h"
#include "encoder/EncoderTypes.h"
#include "recording/RecordingController.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/SharedState.h"

namespace {

namespace fs = std::filesystem;

// The engine's notice of a task's end (-1: after the last task); a failure
// when code is not 0, with a sentence of the engine's own.
TTerminateInfo Ended(int task, int code = 0)
{
    // Code 0 gives a normal end, another code a failed one. The failure also carries a
    // recognisable sentence, which lets a test prove that the window words its message from the
    // code and does not pass the engine's text on.
    TTerminateInfo info;
    info.TaskIndex = task;
    info.Finished = code == 0;
    info.Exception = code != 0;
    info.ExceptionMsg = code ? "the engine's own sentence" : "";
    info.ErrorCode = code;
    return info;
}

// Stands in for the main window: setters keep what the controller last asked for, counters tell
// how often something was called, and the std::function hooks let a test act in the middle of a
// controller call. The starting values are those of an idle window, so a test without any action
// already finds record enabled and stop and preview disabled. Tests reset it by assigning a fresh
// FakeView to the same object, which also drops the hooks.
struct FakeView : TRecordingView {
    bool recordEnabled = true, stopEnabled = false, previewEnabled = false;
    std::string caption = "录制";
    TRecordState state = TRecordState::Idle;
    std::string elapsed = "00:00:00";
    std::string folder;
    std::vector<std::string> messages, notices;
    int countdowns = 0, previewShown = 0, previewClosed = 0, painted = 0, restored = 0;
    bool previewShowing = false;
    TScreenArea Primary = TScreenArea::OfSize(0, 0, 1920, 1080);
    std::function<std::optional<TScreenArea>()> onRegion;  // what the overlay does
    bool clicksWindow = false;                             // on Wayland: a click that asks for a window
    int stillWidth = 0;                  // the still picture the overlay was given
    std::function<void()> duringCountdown;

    bool RecordEnabled() const override { return recordEnabled; }
    void SetRecordEnabled(bool e) override { recordEnabled = e; }
    // The caption comes from the controller's own mapping, so comparing it with a literal tests
    // RecordButtonCaption as well.
    void ShowRecordState(TRecordState s) override
    {
        state = s;
        caption = TRecordingController::RecordButtonCaption(s);
    }
    bool StopEnabled() const override { return stopEnabled; }
    void SetStopEnabled(bool e) override { stopEnabled = e; }
    void SetPreviewEnabled(bool e) override { previewEnabled = e; }
    void SetElapsedText(const std::string &t) override { elapsed = t; }
    std::string SaveFolderText() const override { return folder; }
    void ShowMessage(const std::string &t) override { messages.push_back(t); }
    TScreenArea PrimaryScreenRect() const override { return Primary; }
    // Without a hook this answers nullopt, like an overlay closed with no choice made; the Escape
    // row of FailuresBeforeTheStart relies on that.
    std::optional<TScreenArea> ChooseRegion() override { return onRegion ? onRegion() : std::nullopt; }
    // The Wayland overlay. It notes the width of the still picture, which stays 0 if the overlay
    // was never opened, then either reports a click that asks for a window or falls back on the
    // same onRegion hook as ChooseRegion.
    TRegionPick ChooseRegionOn(const TScreenStill &still) override
    {
        stillWidth = still.Width;
        if (clicksWindow)
            return {std::nullopt, true};
        return {ChooseRegion()};
    }
    // Returns at once instead of waiting five seconds. The counter goes up before the hook runs,
    // so a hook already sees its own countdown counted. The hook runs inside the controller's
    // call, which is how tests send a stop, a toggle or a closing program into a countdown that is
    // still under way.
    void RunCountdown() override
    {
        ++countdowns;
        EXPECT_EQ(pub::CountdownSeconds, 5);
        if (duringCountdown)
            duringCountdown();
    }
    void ShowPreview() override { ++previewShown; }
    void ClosePreview() override { ++previewClosed; }
    bool PreviewShowing() const override { return previewShowing; }
    // Keeps the width only, as the picture is a view of someone else's pixels and need not outlive
    // the call.
    void PaintPreview(const TPictureView &p) override
    {
        ++painted;
        paintedWidth = p.Width;
    }
    int paintedWidth = 0;
    void RestoreMainWindow() override { ++restored; }
    void CancelCountdown() override { ++countdownsCancelled; }
    int countdownsCancelled = 0;
    void ShowNotice(const std::string &t) override { notices.push_back(t); }
};

// Stands in for the recording engine without recording anything or writing a file; a test that
// needs a recording on disk writes it to output itself. The flags working and paused are the
// engine's state, the counters and the job's rectangle are what the controller asked for, and
// refuse, the grant flags and stopsAtOnce choose how the engine answers.
struct FakeEngine : TRecordingEngine {
    bool working = false, paused = false, refuse = false;
    int32_t pauseFlag = 0;  // flipped with the task, as the real engine does
    int clears = 0, stops = 0, prepared = 0;
    std::function<void()> onStop;  // the end-of-task events a stop brings
    std::string output;
    int left = -1, top = -1, width = -1, height = -1;
    int previewPictures = -1;  // -1: never set
    bool Working() const override { return working; }
    bool Paused() const override { return paused; }
    // Only a working task can become paused, but the flag is set in either case, so pauseFlag
    // alone does not prove that a task is paused.
    void Pause() override
    {
        if (working)
            paused = true;
        pauseFlag = 1;
    }
    void Resume() override
    {
        paused = false;
        pauseFlag = 0;
    }
    // Runs the end events inside the call and leaves working as it is. The task counts as gone
    // only when the controller calls ClearTasks, so a test that finds working false after a stop
    // has also checked that call.
    void StopAndWait() override
    {
        ++stops;
        if (onStop)
            onStop();
    }
    // pauseFlag is left alone here. That is why the state table expects 1 after a stop or an end
    // that came while paused.
    void ClearTasks() override
    {
        ++clears;
        working = paused = false;
    }
    // The arguments are stored before the refusal, so a non-empty output means that StartJob was
    // reached, not that it succeeded.
    bool StartJob(const std::string &path, int l, int t, int w, int h) override
    {
        output = path, left = l, top = t, width = w, height = h;
        if (refuse)
            return false;
        working = true;
        return true;
    }
    // The bool becomes 0 or 1, which keeps both answers apart from the initial -1.
    void SetPreviewPictures(bool on) override { previewPictures = on; }
    // Wayland: whether the screen comes from the desktop's portal, whether the
    // desktop grants it (or a window: 640 x 480), and how often it was asked.
    bool cast = false, castGranted = true, windowsOffered = true, windowGranted = true;
    int castAsked = 0, windowAsked = 0, castClosed = 0;
    bool ScreenCastNeeded() const override { return cast; }
    void CloseScreenCast() override { ++castClosed; }
    // castAsked counts requests of both kinds and windowAsked those for a window, so a screen
    // request followed by a window request gives 2 and 1. The still picture gets a size only when
    // the request is granted, and the two sizes differ so that a test can tell which source the
    // job used.
    bool OpenScreenCast(TScreenStill *still, bool window) override
    {
        ++castAsked;
        windowAsked += window;
        const bool granted = window ? windowGranted : castGranted;
        if (granted) {
            still->Width = window ? 640 : 1280;
            still->Height = window ? 480 : 720;
        }
        return granted;
    }
    bool WindowCastOffered() const override { return windowsOffered; }
    void PrepareJob() override { ++prepared; }
    // Whether a stop ends the task at once, or later with the end notice.
    bool stopsAtOnce = true;
    // True means that the end events have already arrived during this call, false that they will
    // come later through OnTerminate. Either way stops goes up once, in the first case inside
    // StopAndWait.
    bool RequestStop() override
    {
        if (stopsAtOnce) {
            StopAndWait();
            return true;
        }
        ++stops;
        return false;
    }
};

// The members are public because the table rows reach them through a Controller reference from
// inside a derived test class, and C++ does not allow that for protected members.
class Controller : public ::testing::Test {
public:
    // Also called by hand from tests that run many rows in one body. It expects view and engine to
    // be fresh and the Libs folder to be absent: copy_file throws when its target already exists.
    void SetUp() override
    {
        fs::create_directories(dir / "Libs");
        fs::copy_file(std::string(KESTROVA_SOURCE_DIR) + "/resources/SoundTrack.png", dir / "Libs/SoundTrack.dll");
        ResetSharedState();
        pub::AppDir = dir.path() + "/";
        view.folder = dir / "out";
        // The controller works on these very objects, so a test can change view or engine after
        // this line and the controller sees it.
        controller = std::make_unique<TRecordingController>(view, engine);
        // A fixed time makes the file name predictable. It also means that each recording of a
        // test goes to the same path, so a file left by one round can be mistaken for the result
        // of the next.
        controller->LocalTimeDigits = [] { return std::string("20240131143005"); };
        // A stop brings two notices, first the task's own and then the one with index -1 that
        // closes the whole run. Tests that need another ending replace this hook after SetUp.
        engine.onStop = [this] {
            controller->OnTerminate(Ended(0));
            controller->OnTerminate(Ended(-1));
        };
    }
    TempDir dir;
    FakeView view;
    FakeEngine engine;
    // Declared last and therefore destroyed first, while the view and the engine it was built on
    // still exist.
    std::unique_ptr<TRecordingController> controller;
};

// One row of the window's state after a sequence of actions.
struct StateRow {
    const char *name;
    std::vector<char> actions;  // 'r' record, 's' stop, 't' engine ends the task
    const char *caption;
    TRecordState state;
    bool recordEnabled, stopEnabled, previewEnabled;
    int pauseFlag;
    bool working, paused;
};

// GoogleTest finds this by its name and prints the row's name in failures in place of the raw
// bytes of the struct.
void PrintTo(const StateRow &r, std::ostream *os)
{
    *os << r.name;
}

// Each row starts from a fresh fixture, plays its letters in order and gives the state at the end.
// For example {'r', 'r', 's'} starts, pauses and stops: the window is idle and the engine has no
// task, yet pauseFlag is still 1, because only a resume sets it back to 0.
const StateRow kStates[] = {
    {"idle", {}, "录制", TRecordState::Idle, true, false, false, 0, false, false},
    {"recording", {'r'}, "暂停", TRecordState::Recording, true, true, true, 0, true, false},
    {"paused", {'r', 'r'}, "继续", TRecordState::Paused, true, true, true, 1, true, true},
    {"resumed", {'r', 'r', 'r'}, "暂停", TRecordState::Recording, true, true, true, 0, true, false},
    {"paused twice", {'r', 'r', 'r', 'r'}, "继续", TRecordState::Paused, true, true, true, 1, true, true},
    {"stopped", {'r', 's'}, "录制", TRecordState::Idle, true, false, false, 0, false, false},
    {"stopped while paused", {'r', 'r', 's'}, "录制", TRecordState::Idle, true, false, false, 1, false, false},
    // An end the stop button did not ask for returns the window to idle (and
    // tells the user: see EndsByThemselvesAreReported).
    {"ended on its own", {'r', 't'}, "录制", TRecordState::Idle, true, false, false, 0, false, false},
    {"ended, then record", {'r', 't', 'r'}, "暂停", TRecordState::Recording, true, true, true, 0, true, false},
    {"ended, then stop", {'r', 't', 's'}, "录制", TRecordState::Idle, true, false, false, 0, false, false},
    {"ended while paused", {'r', 'r', 't'}, "录制", TRecordState::Idle, true, false, false, 1, false, false},
    {"stop when idle", {'s'}, "录制", TRecordState::Idle, true, false, false, 0, false, false},
};

class ControllerStates : public Controller, public ::testing::WithParamInterface<StateRow> {};

TEST_P(ControllerStates, ButtonsFollowTheStateTable)
{
    const StateRow &row = GetParam();
    for (char a : row.actions) {
        if (a == 'r') {
            // The same button starts, pauses and resumes. The start event belongs only to the
            // press that took the engine from idle to working; without this check a pause or a
            // resume would send it too.
            const bool wasWorking = engine.working;
            controller->RecordAction();
            if (!wasWorking && engine.working)
                controller->OnStart(0);  // the engine's start event, inside its Start
        } else if (a == 's') {
            controller->StopAction();
        } else if (a == 't') {
            // working is not cleared here. Rows that end on their own expect it to be false, so
            // they check that the controller clears the tasks on its own account.
            controller->OnTerminate(Ended(0));
            controller->OnTerminate(Ended(-1));
        }
    }
    EXPECT_EQ(view.caption, row.caption);
    EXPECT_EQ(view.state, row.state);
    EXPECT_EQ(controller->RecordState(), row.state);
    EXPECT_EQ(view.recordEnabled, row.recordEnabled);
    EXPECT_EQ(view.stopEnabled, row.stopEnabled);
    EXPECT_EQ(view.previewEnabled, row.previewEnabled);
    EXPECT_EQ(engine.pauseFlag, row.pauseFlag);
    EXPECT_EQ(engine.working, row.working);
    EXPECT_EQ(engine.paused, row.paused);
    // Only an end that nobody asked for brings a message and restores the window, one of each for
    // every 't'. A row ended by the stop button therefore expects 0 of both.
    const size_t ends = size_t(std::count(row.actions.begin(), row.actions.end(), 't'));
    EXPECT_EQ(view.messages.size(), ends);
    EXPECT_EQ(view.restored, int(ends));
}

TEST_F(Controller, EndsByThemselvesAreReported)
{
    // The engine's sentence is for the log; the window says it from the code.
    const struct {
        const char *name;
        bool fileWritten;
        int code;            // of the task's end notice; 0: it ended normally
        const char *shown;
        const char *file;    // what the message says of the file
    } cases[] = {
        {"disk full", true, AVERROR(ENOSPC), "磁盘空间不足，录制已停止", "已录制的内容保存在 "},
        {"input ended", true, 0, "录制的来源已结束", "已录制的内容保存在 "},
        {"device gone", false, AVERROR(EIO), "录制的来源已结束", "没有留下录制的文件。"},
        {"folder gone", true, AVERROR(ENOENT), "录像文件写入出错（文件或文件夹不存在）", "已录制的内容保存在 "},
    };
    // The cases share one controller, so each must leave it idle for the next RecordAction to
    // start a job rather than pause one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view.messages.clear();
        view.restored = 0;
        controller->RecordAction();
        ASSERT_TRUE(engine.working);
        // The fake engine writes nothing, so the file is put where StartJob was told to record.
        // The temporary stream closes at the end of the statement, and the data is on disk before
        // the end notice arrives.
        if (c.fileWritten)
            std::ofstream(engine.output) << "data";
        controller->OnTerminate(Ended(0, c.code));
        EXPECT_TRUE(view.messages.empty()) << "the window waits for the notice after the last task";
        controller->OnTerminate(Ended(-1));
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_NE(view.messages[0].find(c.shown), std::string::npos) << view.messages[0];
        // The planted sentence must not turn up in the window's text.
        EXPECT_EQ(view.messages[0].find("the engine's own sentence"), std::string::npos) << view.messages[0];
        EXPECT_NE(view.messages[0].find(c.file), std::string::npos) << view.messages[0];
        if (c.fileWritten) {
            EXPECT_NE(view.messages[0].find(engine.output), std::string::npos) << view.messages[0];
        }
        EXPECT_EQ(view.restored, 1);
        EXPECT_EQ(view.caption, "录制");
        EXPECT_FALSE(view.stopEnabled);
        EXPECT_FALSE(engine.working);
        // A later notice or a stop press finds nothing to end.
        controller->OnTerminate(Ended(-1));
        controller->StopAction();
        EXPECT_EQ(view.messages.size(), 1u);
        // The next case records to the same path, as the time is fixed. A file left here would
        // make "device gone" look as if something had been saved.
        fs::remove(engine.output);
    }
    // The way the program ends a recording itself: stopped, then the same
    // report.
    controller->RecordAction();
    std::ofstream(engine.output) << "data";
    // Compared with the count before the call, so the check covers this one stop whatever the
    // cases above did.
    const int stops = engine.stops;
    controller->EndRecording("the screen changed");
    EXPECT_EQ(engine.stops, stops + 1);
    // The last case's message is still in the list, so the new one is the second.
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_NE(view.messages[1].find("the screen changed"), std::string::npos);
    EXPECT_NE(view.messages[1].find(engine.output), std::string::npos);
}

TEST_F(Controller, ANoticeLeavesTheRecordingRunning)
{
    controller->RecordAction();
    // The capture device's notices in the windows' language, another as it is.
    controller->OnNotice({static_cast<int>(TCaptureNotice::SoundGone), ""});
    controller->OnNotice({static_cast<int>(TCaptureNotice::SoundBack), ""});
    // Code 0 is none of the capture device's notices: its text is shown as it came, behind a
    // prefix saying that the recording goes on.
    controller->OnNotice({0, "The camera slowed down."});
    ASSERT_EQ(view.notices.size(), 3u);
    EXPECT_EQ(view.notices[0], "声音输入已断开：录制继续进行，没有声音。");
    EXPECT_EQ(view.notices[1], "声音输入已恢复：录制重新有了声音。");
    EXPECT_EQ(view.notices[2], "录制仍在继续：The camera slowed down.");
    EXPECT_TRUE(view.messages.empty()) << "no box that waits";
    EXPECT_TRUE(engine.working);
    EXPECT_EQ(view.caption, "暂停");
    EXPECT_TRUE(view.stopEnabled);
}

TEST_F(Controller, TooLittleRoomRefusesTheStart)
{
    // Two minutes at 1000k picture and 128k sound: 16,920,000 bytes.
    pub::Quality = TQuality::High;
    // The picture and sound rates are added: 1128 kbit/s is 141,000 bytes a second, times 120
    // seconds. For 2000k it is 266,000 bytes a second, which gives 31,920,000.
    EXPECT_EQ(TRecordingController::StartRoomBytes("1000k"), 16920000);
    EXPECT_EQ(TRecordingController::StartRoomBytes("2000k"), 31920000);
    std::string asked;
    controller->FreeBytes = [&](const std::string &folder) {
        asked = folder;
        // One byte less than the room needed, so the refusal is tested exactly at the limit; the
        // loop below tests the same limit from the other side.
        return int64_t(16919999);
    };
    controller->RecordAction();
    EXPECT_EQ(asked, dir / "out");
    EXPECT_FALSE(engine.working);
    // The room is checked before the countdown, so the user does not wait for a start that cannot
    // happen.
    EXPECT_EQ(view.countdowns, 0);
    EXPECT_TRUE(view.recordEnabled);
    ASSERT_EQ(view.messages.size(), 1u);
    // The need is rounded up and the free room down. With plain rounding, two figures one byte
    // apart could come out equal, and the message would ask for as much as it says there is.
    EXPECT_NE(view.messages[0].find("需要 17 MB"), std::string::npos) << view.messages[0];
    EXPECT_NE(view.messages[0].find("只剩 16 MB"), std::string::npos) << view.messages[0];
    // Enough room, or a filesystem that cannot tell: the recording starts.
    for (int64_t free : {int64_t(16920000), int64_t(-1)}) {
        // free is captured by value because the function stays in the controller after this round
        // of the loop has ended.
        controller->FreeBytes = [free](const std::string &) { return free; };
        controller->RecordAction();
        EXPECT_TRUE(engine.working);
        // Without the stop, the second round's press would pause the running job instead of
        // starting one.
        controller->StopAction();
    }
    EXPECT_EQ(view.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerStates, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateRow> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, and the names must differ within the suite. "ended, then
                             // record" becomes "ended__then_record", so two rows whose names
                             // differ only in punctuation would clash.
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST_F(Controller, FullScreenJobGetsTheScreenAndAFileNamedAfterTheTime)
{
    // The slash operator binds tighter than the plus, so the path is joined first and then wrapped
    // in spaces and a trailing slash. The expected output shows that both are removed and that the
    // missing folders are created.
    view.folder = "  " + dir / "New/Sub" + "/  ";
    // The devices get ready while the countdown runs.
    view.duringCountdown = [this] { EXPECT_EQ(engine.prepared, view.countdowns); };
    // The hook set above runs in both starts of this test. With countdowns already raised, it
    // demands one PrepareJob per start, made before the countdown is over.
    controller->RecordAction();
    EXPECT_TRUE(fs::is_directory(dir / "New/Sub"));
    EXPECT_EQ(engine.output, dir / "New/Sub/20240131143005.mp4");
    EXPECT_EQ(engine.left, 0);
    EXPECT_EQ(engine.top, 0);
    EXPECT_EQ(engine.width, 1920);
    EXPECT_EQ(engine.height, 1080);
    EXPECT_EQ(view.countdowns, 1);

    // A primary monitor right of another is recorded where it lies.
    controller->StopAction();
    engine.ClearTasks();
    // OfSize takes the corner and then the size, so the job must begin at 1280, the right edge of
    // the other monitor, and not at 0.
    view.Primary = TScreenArea::OfSize(1280, 0, 2560, 1440);
    controller->RecordAction();
    EXPECT_EQ(engine.left, 1280);
    EXPECT_EQ(engine.top, 0);
    EXPECT_EQ(engine.width, 2560);
    EXPECT_EQ(engine.height, 1440);
}

TEST_F(Controller, RegionJobTakesTheOverlaysRectangle)
{
    pub::CaptureMode = TCaptureMode::Region;
    // The braces hold edges, not a size: left 100, top 50, right 740, bottom 530. The job gets 740
    // - 100 = 640 by 530 - 50 = 480.
    view.onRegion = [] { return TScreenArea{100, 50, 740, 530}; };
    controller->RecordAction();
    EXPECT_EQ(engine.left, 100);
    EXPECT_EQ(engine.top, 50);
    EXPECT_EQ(engine.width, 640);
    EXPECT_EQ(engine.height, 480);
}

// One way for a start to fail. arrange runs after the fixture has been rebuilt and before the
// record button is pressed, so what it sets is not overwritten by SetUp.
struct FailureRow {
    const char *name;
    std::function<void(Controller &)> arrange;
    const char *message;  // nullptr: none
    bool recordEnabledAfter;
    int countdowns;
};

// A missing picture of the user's own is reported once and the job starts all the same. A missing
// built-in one stops the start, as FailuresBeforeTheStart shows.
TEST_F(Controller, AMissingOwnWatermarkIsSaidAndTheRecordingGoesOn)
{
    pub::WatermarkMode = TWatermarkMode::UserFile;
    pub::WatermarkFile = dir / "gone.png";
    controller->RecordAction();
    EXPECT_TRUE(engine.working);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find(dir / "gone.png"), std::string::npos) << view.messages[0];
    controller->StopAction();
    pub::WatermarkMode = TWatermarkMode::BuiltIn;
}

TEST_F(Controller, FailuresBeforeTheStart)
{
    const FailureRow rows[] = {
        {"empty save folder", [](Controller &c) { c.view.folder = "   "; }, "设置的保存目录不正确喔！", true, 0},
        {"folder cannot be made",
         [](Controller &c) {
             // A plain file stands where the path needs a folder, so creating file/sub fails
             // whatever rights the test runs with.
             std::ofstream(c.dir / "file") << "x";
             c.view.folder = c.dir / "file/sub";
         },
         "设置的保存目录不正确喔！", true, 0},
        // A folder of the kernel's: said so, not "no room".
        {"folder that holds no files", [](Controller &c) { c.view.folder = "/proc"; },
         "保存目录 /proc 所在的文件系统不能存放录像文件。请换一个保存目录。", true, 0},
        {"watermark missing", [](Controller &c) { fs::remove(c.dir / "Libs/SoundTrack.dll"); },
         "缺少关键组件 SoundTrack.dll", false, 0},
        {"watermark changed by one byte",
         [](Controller &c) {
             // Opening for both reading and writing keeps the rest of the file; writing alone
             // would truncate it. The size therefore stays the same and only the content gives the
             // change away.
             std::fstream f(c.dir / "Libs/SoundTrack.dll", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(100);
             f.put('\x5a');
             // With the watermark switched off the file is still checked, so the damaged component
             // is reported although this recording would not draw it.
             pub::WatermarkMode = TWatermarkMode::Off;
         },
         "关键组件 SoundTrack.dll 被损坏", false, 0},
        {"camera mode without a camera",
         [](Controller &c) {
             pub::CaptureMode = TCaptureMode::Camera;
             pub::VideoDeviceIndex = -1;
         },
         "没有找到摄像头", true, 0},
        {"overlay closed with Escape", [](Controller &c) { pub::CaptureMode = TCaptureMode::Region; }, nullptr, true,
         0},
        {"closing during the countdown",
         [](Controller &c) { c.view.duringCountdown = [] { pub::AppClosing = 1; }; }, nullptr, true, 1},
        {"engine refuses",
         [](Controller &c) { c.engine.refuse = true; }, nullptr, true, 1},
    };
    for (const FailureRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture is rebuilt by hand for each row. Fresh fakes come first, because SetUp fills
        // in the save folder and the stop hook and a later assignment would wipe them. Libs has to
        // go before SetUp copies the watermark again, and this also undoes the rows that removed
        // or altered it.
        TearDown();
        view = FakeView();
        engine = FakeEngine();
        fs::remove_all(dir / "Libs");
        SetUp();
        row.arrange(*this);
        controller->RecordAction();
        // The whole list is compared, so a second message or extra text fails the row just as a
        // missing one does.
        if (row.message)
            EXPECT_EQ(view.messages, std::vector<std::string>{row.message});
        else
            EXPECT_TRUE(view.messages.empty());
        EXPECT_EQ(view.recordEnabled, row.recordEnabledAfter);
        EXPECT_EQ(view.countdowns, row.countdowns);
        EXPECT_EQ(view.caption, "录制");
        EXPECT_FALSE(view.stopEnabled);
        // A disabled record button ignores further presses (the hotkey too).
        if (!row.recordEnabledAfter) {
            // The message count must stay at 1: a second press that was not ignored would report
            // the same failure again.
            controller->RecordAction();
            EXPECT_EQ(view.messages.size(), 1u);
        }
    }
}

// `kestrova --toggle` and `--stop` in each state: what they answer, and
// what runs afterwards. A cancelled countdown starts nothing, however often
// it is asked.
TEST_F(Controller, CommandsSayWhatTheyDid)
{
    using O = TCommandOutcome;
    // act performs the commands and collects their answers in the order they arrive. jobStarted is
    // separate from recordingAfter because a recording that was started and then stopped leaves
    // the first true and the second false.
    struct Row {
        const char *name;
        std::function<void(Controller &, std::vector<O> &)> act;
        std::vector<O> answers;
        bool recordingAfter;
        bool jobStarted;
    };
    // The answer goes into the caller's list by reference, so that list has to outlive the
    // command. In these rows each answer comes before the row's action returns.
    auto toggle = [](Controller &c, std::vector<O> &got) {
        c.controller->ToggleCommand([&got](O o, const std::string &) { got.push_back(o); });
    };
    auto stop = [](Controller &c, std::vector<O> &got) {
        c.controller->StopCommand([&got](O o, const std::string &) { got.push_back(o); });
    };
    const Row rows[] = {
        {"stop when idle", stop, {O::NothingRecording}, false, false},
        {"toggle when idle", toggle, {O::CountdownStarted}, true, true},
        {"toggle with a bad folder",
         [&](Controller &c, std::vector<O> &got) {
             c.view.folder = " ";
             toggle(c, got);
         },
         {O::NotStarted}, false, false},
        {"stop in the countdown",
         [&](Controller &c, std::vector<O> &got) {
             // The stop arrives while the toggle's countdown is running. CountdownStarted is
             // expected first, so the toggle must be answered before the countdown begins and not
             // when it is over.
             c.view.duringCountdown = [&] { stop(c, got); };
             toggle(c, got);
         },
         {O::CountdownStarted, O::CountdownCancelled}, false, false},
        {"toggle twice in the countdown",
         [&](Controller &c, std::vector<O> &got) {
             c.view.duringCountdown = [&] {
                 toggle(c, got);
                 toggle(c, got);
             };
             // Started by the button and not by a command, so there is no CountdownStarted among
             // the answers, only one cancellation for each toggle.
             c.controller->RecordAction();
         },
         {O::CountdownCancelled, O::CountdownCancelled}, false, false},
        {"stop while the area is chosen",
         [&](Controller &c, std::vector<O> &got) {
             pub::CaptureMode = TCaptureMode::Region;
             // The stop comes while the overlay is open and is turned away as Busy. The toggle has
             // already been answered with ChoosingArea, and the empty choice then ends the start
             // without a job.
             c.view.onRegion = [&] {
                 stop(c, got);
                 return std::optional<TScreenArea>();
             };
             toggle(c, got);
         },
         {O::ChoosingArea, O::Busy}, false, false},
        {"toggle pauses and resumes",
         [&](Controller &c, std::vector<O> &got) {
             c.controller->RecordAction();
             toggle(c, got);
             toggle(c, got);
         },
         {O::Paused, O::Resumed}, true, true},
        {"stop while recording",
         [&](Controller &c, std::vector<O> &got) {
             c.controller->RecordAction();
             // Replaces the fixture's hook, so this stop brings a file but no end notices. The
             // answer Saved then rests on the file being there; the next row keeps the fixture's
             // hook, has no file and gets NoFile.
             c.engine.onStop = [&c] { std::ofstream(c.engine.output) << "picture"; };
             stop(c, got);
         },
         {O::Saved}, false, true},
        {"stop of a recording that left no file",
         [&](Controller &c, std::vector<O> &got) {
             c.controller->RecordAction();
             stop(c, got);
         },
         {O::NoFile}, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        view = FakeView();
        engine = FakeEngine();
        // The recordings share one name, so the file written by "stop while recording" would turn
        // the next row's NoFile into Saved.
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "Libs");
        SetUp();
        std::vector<O> got;
        row.act(*this, got);
        EXPECT_EQ(got, row.answers);
        EXPECT_EQ(engine.working, row.recordingAfter);
        // The fake stores the path as soon as StartJob is called, so an empty one proves that the
        // engine was never asked.
        EXPECT_EQ(!engine.output.empty(), row.jobStarted);
        EXPECT_EQ(view.recordEnabled, true);
        EXPECT_EQ(view.stopEnabled, row.recordingAfter);
        EXPECT_EQ(view.countdownsCancelled > 0, row.answers.back() == O::CountdownCancelled);
        // After a cancelled countdown the window is back and idle, and the
        // next start is a new one.
        if (view.countdownsCancelled) {
            EXPECT_GE(view.restored, 1);
            // The row's own hook would cancel this second countdown too.
            view.duringCountdown = nullptr;
            got.clear();
            toggle(*this, got);
            EXPECT_EQ(got, std::vector<O>{O::CountdownStarted});
            EXPECT_TRUE(engine.working);
        }
    }
}

// The file taken away while it was written (its folder deleted): the stop
// says so without a box that waits, names where the recording was kept, and
// `--stop` answers with that file.
TEST_F(Controller, AFileTakenAwayIsSaidWithWhereTheRecordingIsKept)
{
    for (const bool rescued : {true, false}) {
        SCOPED_TRACE(rescued ? "kept elsewhere" : "nothing kept");
        TearDown();
        view = FakeView();
        engine = FakeEngine();
        fs::remove_all(dir / "Libs");
        SetUp();
        const std::string elsewhere = dir / "Videos/kept.mp4";
        controller->RecordAction();
        // Replaces the fixture's hook with a single notice for the task. Finished is true and
        // there is no error code, so the lost file shows only in the output path being empty on
        // disk and, when a copy was kept, in RescuedAs.
        engine.onStop = [&] {
            TTerminateInfo info;
            info.TaskIndex = 0;
            info.Finished = true;
            if (rescued) {
                fs::create_directories(dir / "Videos");
                std::ofstream(elsewhere) << "picture";
                info.RescuedAs = elsewhere;
            }
            controller->OnTerminate(info);
        };
        TCommandOutcome outcome{};
        std::string file;
        // The fake ends the task inside the stop, so the outcome and the file are filled in by the
        // time this call returns.
        controller->StopCommand([&](TCommandOutcome o, const std::string &f) { outcome = o, file = f; });
        EXPECT_TRUE(view.messages.empty());
        ASSERT_EQ(view.notices.size(), 1u);
        EXPECT_NE(view.notices[0].find("在录制时被删除了"), std::string::npos) << view.notices[0];
        EXPECT_NE(view.notices[0].find(engine.output), std::string::npos) << view.notices[0];
        if (rescued) {
            EXPECT_NE(view.notices[0].find("已录制的内容另存为 " + elsewhere), std::string::npos) << view.notices[0];
            EXPECT_EQ(outcome, TCommandOutcome::Saved);
            // The command names the rescued copy, not the path the job was started with, because
            // nothing exists there any more.
            EXPECT_EQ(file, elsewhere);
        } else {
            EXPECT_NE(view.notices[0].find("没有留下录制的文件"), std::string::npos) << view.notices[0];
            EXPECT_EQ(outcome, TCommandOutcome::NoFile);
        }
        EXPECT_EQ(view.caption, "录制");
    }
}

// The stop does not wait for the file: the window waits for the engine's
// end notice, answering nothing meanwhile, and goes idle with it.
TEST_F(Controller, AStopFinishesWithTheEnginesEndNotice)
{
    controller->RecordAction();
    ASSERT_TRUE(engine.working);
    // From here RequestStop returns false and sends no events, so the test decides when the end
    // notices arrive.
    engine.stopsAtOnce = false;
    std::vector<TCommandOutcome> answers;
    controller->StopCommand([&](TCommandOutcome o, const std::string &) { answers.push_back(o); });
    EXPECT_EQ(engine.stops, 1);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(view.recordEnabled);
    EXPECT_FALSE(view.stopEnabled);
    // Meanwhile: the buttons and the hotkeys do nothing, a toggle is turned
    // away and a second stop waits with the first.
    controller->RecordAction();
    controller->StopAction();
    controller->ToggleCommand([&](TCommandOutcome o, const std::string &) { answers.push_back(o); });
    controller->StopCommand([&](TCommandOutcome o, const std::string &) { answers.push_back(o); });
    // Only the toggle has been answered. Both stops are still waiting, and the engine was asked to
    // stop once.
    EXPECT_EQ(answers, std::vector<TCommandOutcome>{TCommandOutcome::Busy});
    EXPECT_EQ(engine.stops, 1);
    // The window keeps the caption of a running recording until the file is finished, though its
    // buttons are disabled.
    EXPECT_EQ(view.caption, "暂停");

    std::ofstream(engine.output) << "picture";
    TTerminateInfo info;
    info.TaskIndex = 0;
    info.Finished = true;
    controller->OnTerminate(info);
    EXPECT_EQ(answers.size(), 1u) << "the task's own notice is not the end";
    info.TaskIndex = -1;
    // By the notice after the last task the real work is over, so the fake is put in that state
    // before the notice is sent.
    engine.working = false;
    controller->OnTerminate(info);
    // The closing notice answers every stop that was waiting, here the first and the second, after
    // the earlier Busy.
    EXPECT_EQ(answers, (std::vector<TCommandOutcome>{TCommandOutcome::Busy, TCommandOutcome::Saved,
                                                      TCommandOutcome::Saved}));
    EXPECT_EQ(engine.clears, 2);
    EXPECT_EQ(view.caption, "录制");
    EXPECT_TRUE(view.recordEnabled);
    EXPECT_FALSE(view.stopEnabled);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(Controller, ElapsedTimeAndOutputNames)
{
    // Times are in microseconds and are cut off, not rounded: 59,999,999 is still 59 seconds, and
    // 3,725,900,000 is 1 h 2 min 5.9 s, shown as 01:02:05. Hours may grow beyond two digits.
    std::pair<int64_t, const char *> times[] = {
        {0, "00:00:00"},          {59999999, "00:00:59"}, {60000000, "00:01:00"},
        {3725900000, "01:02:05"}, {360000000000, "100:00:00"},
    };
    for (auto [us, text] : times)
        EXPECT_EQ(TRecordingController::ElapsedText(us), text) << us;

    // The rows with a tilde are expanded from HOME, so it is set to a known folder instead of the
    // one of whoever runs the test.
    ScopedEnv home("HOME", "/home/someone");
    const std::string work = fs::current_path().string();
    struct {
        const char *folder;
        std::string path;
    } names[] = {
        {"/videos", "/videos/20240131143005.avi"},
        {"/videos//", "/videos/20240131143005.avi"},
        {" \t/videos/ ", "/videos/20240131143005.avi"},
        {"/", "/20240131143005.avi"},
        // The home folder typed short, and a path relative to the working
        // folder.
        {"~", "/home/someone/20240131143005.avi"},
        {" ~/Videos/clips/", "/home/someone/Videos/clips/20240131143005.avi"},
        {"clips", work + "/clips/20240131143005.avi"},
    };
    for (auto &n : names)
        EXPECT_EQ(TRecordingController::OutputPath(n.folder, "20240131143005", "avi"), n.path) << n.folder;
}

TEST_F(Controller, EventsReachTheWindow)
{
    TProgressInfo progress;
    progress.CurrentDuration = 61500000;
    controller->OnProgress(progress);
    EXPECT_EQ(view.elapsed, "00:01:01");
    controller->OnStart(0);
    EXPECT_TRUE(view.previewEnabled);
    controller->PreviewAction();
    EXPECT_EQ(view.previewShown, 1);
    TPreviewBitmap bitmap;
    bitmap.Width = 4;
    controller->OnPreviewBitmap({0, &bitmap, 1, 0});
    // An event without a picture must be dropped before it reaches the window, so painted stays at
    // 1 and the width is still that of the first picture.
    controller->OnPreviewBitmap({0, nullptr, 2, 0});
    EXPECT_EQ(view.painted, 1);
    EXPECT_EQ(view.paintedWidth, 4);
}

// The engine makes preview pictures only while the preview window shows:
// from the start as the window is then, and after that as it changes.
TEST_F(Controller, PreviewPicturesOnlyWhileThePreviewShows)
{
    for (bool showingAtStart : {false, true}) {
        SCOPED_TRACE(showingAtStart);
        // The first round leaves a recording running. With its task dropped, the next press starts
        // a job instead of pausing one.
        engine.ClearTasks();
        engine.previewPictures = -1;
        view.previewShowing = showingAtStart;
        controller->RecordAction();
        ASSERT_TRUE(engine.working);
        EXPECT_EQ(engine.previewPictures, int(showingAtStart));
        controller->PreviewShownChanged(!showingAtStart);
        EXPECT_EQ(engine.previewPictures, int(!showingAtStart));
    }
}

TEST_F(Controller, TheShippedWatermarkMatchesItsDigest)
{
    // An MD5 digest is 16 bytes, written as 32 hexadecimal digits.
    EXPECT_EQ(TRecordingController::FileMd5(dir / "Libs/SoundTrack.dll").size(), 32u);
    // Compares the real resource with the digest built into the program. Replacing the picture
    // without updating that digest makes this test fail.
    controller->ExpectedWatermarkMd5 = BuiltInWatermarkMd5();
    controller->RecordAction();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(engine.working);
}

// On Wayland the screen is the one the desktop grants: full screen is its
// stream's size, a region is dragged on its still picture, a refusal starts
// nothing, a region not chosen ends the grant; a click in the overlay asks
// the desktop for a window in place of the screen, whole, where it offers
// windows; cameras never ask for it.
TEST_F(Controller, WaylandScreensComeFromTheDesktopsGrant)
{
    // What the user does in the overlay: drags an area, closes it, or clicks to ask for a window.
    // In the full screen, refused and camera rows the value is not used, because the overlay never
    // opens.
    enum Pick { Area, Nothing, Click };
    // The first group sets up the desktop and the user, the second is what the controller must do.
    // In "window" the screen is asked for first, then closed and replaced by the window: two
    // requests, one of them for a window, and one close. If the window is then refused, a second
    // close follows and no job starts.
    struct Case {
        const char *name;
        TCaptureMode mode;
        bool granted;
        Pick pick;
        bool windows, windowGranted;
        // expected
        int asked, windowAsked, stillWidth, width, height;
        bool started;
        int closed;
        const char *message;
    } cases[] = {
        {"full screen", TCaptureMode::FullScreen, true, Area, true, true, 1, 0, 0, 1280, 720, true, 0, nullptr},
        {"region", TCaptureMode::Region, true, Area, true, true, 1, 0, 1280, 200, 100, true, 0, nullptr},
        {"region not chosen", TCaptureMode::Region, true, Nothing, true, true, 1, 0, 1280, -1, -1, false, 1, nullptr},
        {"refused", TCaptureMode::FullScreen, false, Area, true, true, 1, 0, 0, -1, -1, false, 0, nullptr},
        {"refused region", TCaptureMode::Region, false, Area, true, true, 1, 0, 0, -1, -1, false, 0, nullptr},
        {"window", TCaptureMode::Region, true, Click, true, true, 2, 1, 1280, 640, 480, true, 1, nullptr},
        {"window chooser cancelled", TCaptureMode::Region, true, Click, true, false, 2, 1, 1280, -1, -1, false, 2,
         nullptr},
        {"no windows offered", TCaptureMode::Region, true, Click, false, true, 1, 0, 1280, -1, -1, false, 1,
         "这个 Wayland 桌面不提供窗口录制，请拖出要录制的区域。"},
        {"camera", TCaptureMode::Camera, true, Area, true, true, 0, 0, 0, 0, 0, true, 0, nullptr},
    };
    // The camera row selects index 0, so the list needs an entry there. The device is never
    // opened, as the engine is a fake.
    pub::VideoDeviceList = std::make_unique<std::vector<pub::TDeviceEntry>>(
        std::vector<pub::TDeviceEntry>{{pub::TDeviceKind::Camera, "Camera", "/dev/video0"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.ClearTasks();
        // Set to -1 so that a job never started can be told from the camera's job, which is
        // started with a size of 0 x 0.
        engine.width = engine.height = -1;
        engine.cast = true;
        engine.castGranted = c.granted;
        engine.windowsOffered = c.windows;
        engine.windowGranted = c.windowGranted;
        engine.castAsked = engine.windowAsked = engine.castClosed = 0;
        view.stillWidth = 0;
        view.countdowns = 0;
        view.messages.clear();
        view.clicksWindow = c.pick == Click;
        // The explicit optional gives both arms of the conditional a common type; a bare
        // TScreenArea and nullopt have none. The edges 10, 20, 210 and 120 make the 200 x 100
        // expected in the region row.
        view.onRegion = [&c] { return c.pick == Area ? std::optional(TScreenArea{10, 20, 210, 120}) : std::nullopt; };
        pub::CaptureMode = c.mode;
        pub::VideoDeviceIndex = c.mode == TCaptureMode::Camera ? 0 : -1;
        controller->RecordAction();
        EXPECT_EQ(engine.castAsked, c.asked);
        EXPECT_EQ(engine.windowAsked, c.windowAsked);
        EXPECT_EQ(view.stillWidth, c.stillWidth);
        EXPECT_EQ(engine.width, c.width);
        EXPECT_EQ(engine.height, c.height);
        EXPECT_EQ(engine.working, c.started);
        // The countdown runs only after the desktop's grant and the choice of an area, so a
        // refused or abandoned start shows none.
        EXPECT_EQ(view.countdowns, c.started ? 1 : 0);
        EXPECT_EQ(engine.castClosed, c.closed);
        EXPECT_EQ(view.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_TRUE(view.recordEnabled);
    }
    // The list is global, so it is removed again and does not reach the tests that run after this
    // one.
    pub::VideoDeviceList.reset();
}

}  // namespace
