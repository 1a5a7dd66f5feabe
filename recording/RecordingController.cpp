/*
 * Carries a recording from the button or a command to its finished file, between a view that shows
 * things and an engine that does the work. A start checks folder, room and watermark, settles the
 * area, counts down and starts the job; a stop ends in FinishStop, at once or with the engine's
 * last notice. phase_ decides how commands are answered, and a non-empty outputPath_ marks a
 * started recording. Answers and the reason of an unexpected end wait in members until they can be
 * given.
 */
#include "recording/RecordingController.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QtGlobal>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/md5.h>
}

#include "capture/CaptureNotices.h"
#include "encoder/AvPtr.h"
#include "encoder/EncoderTypes.h"
#include "platform/MainThreadStep.h"
#include "platform/XdgPaths.h"
#include "recording/FailureText.h"
#include "recording/JobBuilder.h"
#include "recording/UserText.h"
#include "state/Choices.h"
#include "state/SharedState.h"

namespace {

// Only marked for translation here; Tr looks them up when they are shown. The context in the macro
// must be the one Tr passes, or the lookup misses.
const char *kBadFolder = QT_TRANSLATE_NOOP("TRecordingController", "设置的保存目录不正确喔！");
const char *kMissingWatermark = QT_TRANSLATE_NOOP("TRecordingController", "缺少关键组件 SoundTrack.dll");
const char *kDamagedWatermark = QT_TRANSLATE_NOOP("TRecordingController", "关键组件 SoundTrack.dll 被损坏");
const char *kNoCamera = QT_TRANSLATE_NOOP("TRecordingController", "没有找到摄像头");
const char *kNoWindowPick =
    QT_TRANSLATE_NOOP("TRecordingController", "这个 Wayland 桌面不提供窗口录制，请拖出要录制的区域。");
const char *kRecordCaption = QT_TRANSLATE_NOOP("TRecordingController", "录制");
const char *kPauseCaption = QT_TRANSLATE_NOOP("TRecordingController", "暂停");
const char *kResumeCaption = QT_TRANSLATE_NOOP("TRecordingController", "继续");

std::string Tr(const char *text, const std::vector<std::string> &args = {})
{
    return UserText("TRecordingController", text, args);
}

// Decimal megabytes. The two minutes are also spelled out in the message about too little room, so
// a change of the seconds must change that text too.
constexpr int64_t kMB = 1000000;
constexpr int64_t kStartRoomSeconds = 120;

// Counts the blocks open to ordinary users (f_bavail), not those kept back for root. -1 means
// unknown, which StartRecording does not take for a lack of room.
int64_t StatFreeBytes(const std::string &folder)
{
    struct statvfs st;
    if (::statvfs(folder.c_str(), &st) != 0)
        return -1;
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

enum class TFolderCheck { Usable, NotWritable, HoldsNoFiles };

// Whether files can be made in a folder: a file system of the kernel's own
// (/proc, /sys and the like) holds none, and a folder the user may not write
// to takes none.
TFolderCheck CheckSaveFolder(const std::string &folder)
{
    struct statfs fs;
    if (::statfs(folder.c_str(), &fs) == 0) {
        // Unsigned, because some of these numbers need the top bit of 32 and would turn negative
        // in a signed 32-bit f_type.
        switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case PSTOREFS_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
            return TFolderCheck::HoldsNoFiles;
        default:
            break;
        }
    }
    // Making a real file also finds read-only mounts, which permission bits do not show. O_EXCL
    // refuses an existing file, so the unlink removes only what was made here.
    const std::string probe = folder + "/.kestrova-write-check-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return TFolderCheck::Usable;
    }
    return errno == EACCES || errno == EPERM || errno == EROFS ? TFolderCheck::NotWritable
                                                               : TFolderCheck::HoldsNoFiles;
}

// Whole megabytes for a message: what is needed rounded up, what is there
// rounded down.
std::string MBText(int64_t bytes, bool up)
{
    // With 12345678 bytes, up gives 13345677 / 1000000 = 13 MB and down gives 12 MB. Rounding
    // apart like this keeps the room shown below the need shown whenever it really is.
    return std::to_string((bytes + (up ? kMB - 1 : 0)) / kMB) + " MB";
}

// White space and control characters at both ends removed.
std::string TrimBlank(const std::string &text)
{
    // Taken as unsigned char: in a signed char the bytes of UTF-8 text beyond ASCII are negative
    // and would count as blank.
    auto blank = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

std::string Upper(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string NowDigits()
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local);
    return buf;
}

}  // namespace

TRecordingController::TRecordingController(TRecordingView &view, TRecordingEngine &engine)
    : ExpectedWatermarkMd5(BuiltInWatermarkMd5()), LocalTimeDigits(NowDigits), FreeBytes(StatFreeBytes),
      view_(view), engine_(engine)
{
    WatermarkPath = pub::BuiltInWatermarkPath();
}

// One button pauses, resumes or starts, depending on the engine. Its disabled state is also the
// lock: it stays off through the start, so a second press during the countdown returns at once.
void TRecordingController::RecordAction()
{
    if (!view_.RecordEnabled())
        return;
    view_.SetRecordEnabled(false);

    if (engine_.Working()) {
        if (engine_.Paused()) {
            engine_.Resume();
            SetRecordState(TRecordState::Recording);
        } else {
            engine_.Pause();
            SetRecordState(TRecordState::Paused);
        }
        view_.SetRecordEnabled(true);
        return;
    }
    StartRecording();
    // Whatever stopped the start before the countdown, the command that
    // asked for it hears that nothing starts.
    AnswerStart(TCommandOutcome::NotStarted);
    // outputPath_ is set only where StartJob succeeded, so it tells a started recording from the
    // early returns, and the phase leaves Choosing or CountingDown here.
    phase_ = outputPath_.empty() ? TPhase::Idle : TPhase::Recording;
}

void TRecordingController::AnswerStart(TCommandOutcome outcome)
{
    if (!startAnswer_)
        return;
    // Only the first outcome of a start is told. Moved out before the call, so later calls find
    // nothing: for a region, ChoosingArea is answered and CountdownStarted is then dropped.
    const TCommandAnswer answer = std::move(startAnswer_);
    startAnswer_ = nullptr;
    answer(outcome, {});
}

void TRecordingController::StartRecording()
{
    phase_ = TPhase::Choosing;
    const std::string folder = UserFolderPath(TrimBlank(view_.SaveFolderText()));
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        std::filesystem::create_directories(folder, ec);
    // Asked again after the creation: what counts is whether a folder is there now.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        view_.ShowMessage(Tr(kBadFolder));
        view_.SetRecordEnabled(true);
        return;
    }
    switch (CheckSaveFolder(folder)) {
    case TFolderCheck::Usable:
        break;
    case TFolderCheck::NotWritable:
        view_.ShowMessage(Tr(QT_TRANSLATE_NOOP("TRecordingController",
                                               "不能在保存目录 %1 中写入文件：没有写入的权限，或者磁盘是只读的。"
                                               "请换一个保存目录。"),
                             {folder}));
        view_.SetRecordEnabled(true);
        return;
    case TFolderCheck::HoldsNoFiles:
        view_.ShowMessage(Tr(QT_TRANSLATE_NOOP("TRecordingController",
                                               "保存目录 %1 所在的文件系统不能存放录像文件。请换一个保存目录。"),
                             {folder}));
        view_.SetRecordEnabled(true);
        return;
    }
    // A recording that would stop within minutes for want of room is not
    // started.
    const int64_t needed = StartRoomBytes(choice::Bitrate(pub::Quality));
    const int64_t free = FreeBytes ? FreeBytes(folder) : -1;
    if (free >= 0 && free < needed) {
        view_.ShowMessage(Tr(QT_TRANSLATE_NOOP("TRecordingController",
                                               "保存目录所在的磁盘空间不足：按所选画质录制两分钟需要 %1，"
                                               "现在只剩 %2。请清理磁盘或换一个保存目录。"),
                             {MBText(needed, true), MBText(free, false)}));
        view_.SetRecordEnabled(true);
        return;
    }

    // The built-in watermark must be there and unchanged; without it the
    // record button stays disabled for the rest of the run.
    if (!std::filesystem::is_regular_file(WatermarkPath, ec)) {
        view_.ShowMessage(Tr(kMissingWatermark));
        return;
    }
    if (FileMd5(WatermarkPath) != Upper(ExpectedWatermarkMd5)) {
        view_.ShowMessage(Tr(kDamagedWatermark));
        return;
    }

    // The user's own watermark has gone: said now, and the recording goes on
    // without it.
    if (pub::WatermarkMode == TWatermarkMode::UserFile && !std::filesystem::is_regular_file(pub::WatermarkFile, ec))
        view_.ShowMessage(Tr(QT_TRANSLATE_NOOP("TRecordingController", "找不到水印图片 %1，这次录制不加水印。"),
                             {pub::WatermarkFile}));

    engine_.ClearTasks();
    // On Wayland the screen is the one the desktop grants, in the pixels of
    // its stream; the region is dragged on a still picture of it.
    TScreenStill still;
    const bool cast = choice::RecordsScreen(pub::CaptureMode) && engine_.ScreenCastNeeded();
    // Each call writes into the same still, so after a window is granted its size replaces the
    // screen's.
    const auto openScreenCast = [&](bool window) {
        TMainThreadStep step(window ? "asking the desktop for a window" : "asking the desktop for its screen");
        return engine_.OpenScreenCast(&still, window);
    };
    if (cast)
        AnswerStart(TCommandOutcome::ChoosingArea);
    if (cast && !openScreenCast(false)) {
        view_.SetRecordEnabled(true);
        return;
    }
    // The capture area; none: nothing is recorded.
    std::optional<TScreenArea> area;
    switch (pub::CaptureMode) {
    case TCaptureMode::FullScreen:
        area = cast ? TScreenArea::OfSize(0, 0, still.Width, still.Height) : view_.PrimaryScreenRect();
        break;
    case TCaptureMode::Region:
        AnswerStart(TCommandOutcome::ChoosingArea);
        if (!cast) {
            area = view_.ChooseRegion();
            break;
        }
        if (const TRegionPick pick = view_.ChooseRegionOn(still); !pick.Window) {
            area = pick.Area;
        } else if (!engine_.WindowCastOffered()) {
            view_.ShowMessage(Tr(kNoWindowPick));
        } else {
            // The window the desktop's chooser names, whole, in place of
            // the screen shared for the overlay.
            engine_.CloseScreenCast();
            // When the window is refused, area stays empty and abandon closes the cast a second
            // time, which the engine has to bear.
            if (openScreenCast(true))
                area = TScreenArea::OfSize(0, 0, still.Width, still.Height);
        }
        break;
    case TCaptureMode::Camera:
        // The camera needs no screen position, so an empty area that is present stands for yes;
        // only a missing one gives up below.
        if (pub::VideoDeviceIndex != -1)
            area = TScreenArea{};
        else
            view_.ShowMessage(Tr(kNoCamera));
        break;
    }
    // No recording after all: the desktop stops sharing the screen.
    auto abandon = [&] {
        if (cast)
            engine_.CloseScreenCast();
        view_.SetRecordEnabled(true);
    };
    if (!area)
        return abandon();

    {
        TMainThreadStep step("getting the devices ready");
        engine_.PrepareJob();
    }
    // The phase and the cleared flag must be set before RunCountdown, since commands arrive while
    // it runs: they reach CancelCountdown only in CountingDown, and a flag cleared later would
    // lose the cancel.
    pub::CountdownSeconds = kCountdownSeconds;
    phase_ = TPhase::CountingDown;
    countdownCancelled_ = false;
    AnswerStart(TCommandOutcome::CountdownStarted);
    view_.RunCountdown();
    if (countdownCancelled_) {
        // The devices made ready for the job are let go.
        engine_.ClearTasks();
        view_.RestoreMainWindow();
        std::fprintf(stderr, "kestrova: the countdown was cancelled; nothing was recorded\n");
        std::fflush(stderr);
    }
    // A program closing during the countdown gives up as well; outputPath_ stays empty, so
    // RecordAction sets the phase back to Idle.
    if (pub::AppClosing || countdownCancelled_)
        return abandon();

    // The clock is read after the countdown, so the name carries the time the recording begins.
    const std::string output =
        OutputPath(view_.SaveFolderText(), LocalTimeDigits(), choice::FileExtension(pub::Container));
    TMainThreadStep step("starting the recording");
    if (engine_.StartJob(output, area->Left, area->Top, area->Width(), area->Height())) {
        // From here EndRecording has a recording to end. The reason left by an earlier one is
        // cleared, or it could be shown for this one.
        outputPath_ = output;
        endReason_.clear();
        engine_.SetPreviewPictures(view_.PreviewShowing());
        SetRecordState(TRecordState::Recording);
        view_.SetStopEnabled(true);
    }
    view_.SetRecordEnabled(true);
}

void TRecordingController::StopAction()
{
    if (view_.StopEnabled())
        StopRecording();
}

// Reaches FinishStop in one of three ways: at once when the engine no longer works, at once when
// RequestStop says it has ended, or later from OnTerminate.
void TRecordingController::StopRecording()
{
    if (phase_ == TPhase::Stopping)
        return;
    // Set before the engine is asked, so that a notice arriving meanwhile counts as part of this
    // stop and not as an unexpected end.
    phase_ = TPhase::Stopping;
    // Neither button answers while the file is being finished.
    view_.SetStopEnabled(false);
    view_.SetRecordEnabled(false);
    if (!engine_.Working()) {
        FinishStop(false);
        return;
    }
    bool ended;
    {
        TMainThreadStep step("asking the recording to stop");
        ended = engine_.RequestStop();
    }
    // Otherwise the engine's last end notice finishes the stop.
    if (ended)
        FinishStop(true);
}

void TRecordingController::FinishStop(bool wasWorking)
{
    // Once: a stop that ended at once may have had the end notice already.
    if (phase_ != TPhase::Stopping)
        return;
    if (wasWorking) {
        TMainThreadStep step("letting the finished recording go");
        engine_.ClearTasks();
    }
    // Path and phase are reset before the view and the answers are called, which may lead to the
    // next recording.
    const std::string saved = outputPath_;
    outputPath_.clear();
    phase_ = TPhase::Idle;
    std::error_code ec;
    // On failure file_size returns the largest value, which is above 0, so ec must be tested too,
    // and after the call.
    const bool kept = wasWorking && !saved.empty() && std::filesystem::file_size(saved, ec) > 0 && !ec;
    if (kept)
        view_.RecordingSaved(saved);
    // Emptied even when unused, or the next recording would inherit this path.
    const std::string rescued = std::exchange(rescuedAs_, std::string());
    if (wasWorking && !saved.empty() && !kept) {
        // The file went away under the recording: the user hears of it, and
        // where what was recorded is now.
        if (!rescued.empty())
            view_.RecordingSaved(rescued);
        std::fprintf(stderr, "kestrova: %s was taken away while recording; %s%s\n", saved.c_str(),
                     rescued.empty() ? "nothing could be kept" : "the recording is kept as ", rescued.c_str());
        view_.ShowNotice(
            rescued.empty()
                ? Tr(QT_TRANSLATE_NOOP("TRecordingController", "录像文件 %1 在录制时被删除了（保存目录可能已不存在），"
                                                               "没有留下录制的文件。"),
                     {saved})
                : Tr(QT_TRANSLATE_NOOP("TRecordingController", "录像文件 %1 在录制时被删除了（保存目录可能已不存在）。"
                                                               "已录制的内容另存为 %2"),
                     {saved, rescued}));
    }
    view_.SetStopEnabled(false);
    SetRecordState(TRecordState::Idle);
    view_.SetRecordEnabled(true);
    view_.ClosePreview();
    // The file is complete and the window idle.
    if (wasWorking && !saved.empty()) {
        std::fprintf(stderr, kept ? "kestrova: recording saved: %s\n" : "kestrova: the recording left no file: %s\n",
                     saved.c_str());
        std::fflush(stderr);
    }
    const std::string holder = kept ? saved : rescued;
    // The commands that asked for the stop, then the reason of a recording
    // that ended by itself.
    for (const TCommandAnswer &answer : std::exchange(stopAnswers_, {})) {
        // The list was swapped for an empty one, so a command arriving during an answer does not
        // change the one being walked.
        view_.RestoreMainWindow();
        answer(holder.empty() ? TCommandOutcome::NoFile : TCommandOutcome::Saved, holder.empty() ? saved : holder);
    }
    if (const std::string reason = std::exchange(endReasonShown_, std::string()); !reason.empty()) {
        // After an end by itself the engine may no longer work, and then kept is false although
        // the file exists. So the disk is asked once more.
        const std::string file = holder.empty() && !saved.empty() && std::filesystem::file_size(saved, ec) > 0 && !ec
                                     ? saved
                                     : holder;
        view_.RestoreMainWindow();
        view_.ShowMessage(Tr(QT_TRANSLATE_NOOP("TRecordingController", "录制已意外结束：%1\n%2"),
                             {reason, !file.empty()
                                          ? Tr(QT_TRANSLATE_NOOP("TRecordingController", "已录制的内容保存在 %1"), {file})
                                          : Tr(QT_TRANSLATE_NOOP("TRecordingController", "没有留下录制的文件。"))}));
    }
}

// Does nothing without a started recording, or when a stop is already under way, which needs no
// reason.
void TRecordingController::EndRecording(const std::string &reason)
{
    if (outputPath_.empty() || phase_ == TPhase::Stopping)
        return;
    // The same way back to idle as the stop button's, whatever its state;
    // the reason is said once the file is complete.
    endReasonShown_ = reason;
    // The reason must be stored first, since FinishStop may run inside this call and shows it.
    StopRecording();
}

// The flag comes before the view's call, as StartRecording reads it when RunCountdown returns, to
// tell a cancel from a countdown that ran out.
void TRecordingController::CancelCountdown()
{
    countdownCancelled_ = true;
    view_.CancelCountdown();
}

void TRecordingController::ToggleCommand(const TCommandAnswer &answer)
{
    switch (phase_) {
    case TPhase::CountingDown:
        CancelCountdown();
        return answer(TCommandOutcome::CountdownCancelled, {});
    case TPhase::Choosing:
    case TPhase::Stopping:
        return answer(TCommandOutcome::Busy, {});
    case TPhase::Recording:
        RecordAction();
        // Asked after RecordAction, so the answer names the new state.
        return answer(engine_.Paused() ? TCommandOutcome::Paused : TCommandOutcome::Resumed, {});
    case TPhase::Idle:
        break;
    }
    // Checked before the answer is stored: RecordAction would return at a disabled button and
    // leave it waiting for some later start.
    if (!view_.RecordEnabled())
        return answer(TCommandOutcome::NotStarted, {});
    startAnswer_ = answer;
    RecordAction();
}

// While a stop is under way, further commands are queued, and FinishStop answers them together
// once the file is done.
void TRecordingController::StopCommand(const TCommandAnswer &answer)
{
    switch (phase_) {
    case TPhase::CountingDown:
        CancelCountdown();
        return answer(TCommandOutcome::CountdownCancelled, {});
    case TPhase::Choosing:
        return answer(TCommandOutcome::Busy, {});
    case TPhase::Idle:
        return answer(TCommandOutcome::NothingRecording, {});
    case TPhase::Stopping:
        stopAnswers_.push_back(answer);
        return;
    case TPhase::Recording:
        break;
    }
    // Answered, and the window brought back as after the stop hotkey, once
    // the file is complete.
    stopAnswers_.push_back(answer);
    StopRecording();
}

void TRecordingController::PreviewAction()
{
    view_.ShowPreview();
}

void TRecordingController::PreviewShownChanged(bool shown)
{
    engine_.SetPreviewPictures(shown);
}

void TRecordingController::OnStart(int)
{
    view_.SetPreviewEnabled(true);
}

void TRecordingController::OnProgress(const TProgressInfo &info)
{
    view_.SetElapsedText(ElapsedText(info.CurrentDuration));
}

// Bitmap can be null, and the pixels are only lent for the call, so the view must paint or copy
// them before returning.
void TRecordingController::OnPreviewBitmap(const TPreviewInfo &info)
{
    if (const TPreviewBitmap *b = info.Bitmap)
        view_.PaintPreview({b->Pixels.data(), b->Width, b->Height, b->Stride});
}

void TRecordingController::OnNotice(const TInputNotice &notice)
{
    // The capture device's own notices come as its codes and are told in the
    // windows' language; another input's text is shown as it comes.
    switch (static_cast<TCaptureNotice>(notice.Code)) {
    case TCaptureNotice::SoundGone:
        view_.ShowNotice(Tr(QT_TRANSLATE_NOOP("TRecordingController", "声音输入已断开：录制继续进行，没有声音。")));
        return;
    case TCaptureNotice::SoundBack:
        view_.ShowNotice(Tr(QT_TRANSLATE_NOOP("TRecordingController", "声音输入已恢复：录制重新有了声音。")));
        return;
    case TCaptureNotice::OutputSoundGone:
        view_.ShowNotice(
            Tr(QT_TRANSLATE_NOOP("TRecordingController", "电脑播放的声音已断开：录制继续进行，只有麦克风的声音。")));
        return;
    case TCaptureNotice::MicrophoneGone:
        view_.ShowNotice(
            Tr(QT_TRANSLATE_NOOP("TRecordingController", "麦克风已断开：录制继续进行，只有电脑播放的声音。")));
        return;
    case TCaptureNotice::OutputSoundBack:
        view_.ShowNotice(Tr(QT_TRANSLATE_NOOP("TRecordingController", "电脑播放的声音已恢复：它又录进了录像。")));
        return;
    case TCaptureNotice::MicrophoneBack:
        view_.ShowNotice(Tr(QT_TRANSLATE_NOOP("TRecordingController", "麦克风已恢复：它又录进了录像。")));
        return;
    // A code without a case above leaves the switch as well and is told by its text.
    case TCaptureNotice::NoNotice: break;
    }
    if (!notice.Text.empty())
        view_.ShowNotice(Tr(QT_TRANSLATE_NOOP("TRecordingController", "录制仍在继续：%1"), {notice.Text}));
}

// A TaskIndex of 0 or more ends one task; a negative one comes last. During a stop only the last
// one finishes it; otherwise the task's reason is kept until the last one calls EndRecording.
void TRecordingController::OnTerminate(const TTerminateInfo &info)
{
    view_.SetPreviewEnabled(false);
    // Kept only when given, so that a later notice without a path does not erase it.
    if (!info.RescuedAs.empty())
        rescuedAs_ = info.RescuedAs;
    if (phase_ == TPhase::Stopping) {
        // The last notice: the file is complete.
        if (info.TaskIndex < 0)
            FinishStop(true);
        return;
    }
    if (info.TaskIndex >= 0) {
        // Without an exception the reason is emptied, and the last notice then uses the text for
        // AVERROR_EOF, the end of the input.
        endReason_ = info.Exception ? EndReasonText(info.ErrorCode) : std::string();
        return;
    }
    // The notice after the last task: the recording ended without the stop
    // button.
    EndRecording(endReason_.empty() ? EndReasonText(AVERROR_EOF) : endReason_);
}

// The caption names what a press will do, not the state: while recording it reads pause.
std::string TRecordingController::RecordButtonCaption(TRecordState state)
{
    switch (state) {
    case TRecordState::Recording: return Tr(kPauseCaption);
    case TRecordState::Paused: return Tr(kResumeCaption);
    case TRecordState::Idle: break;
    }
    return Tr(kRecordCaption);
}

void TRecordingController::SetRecordState(TRecordState state)
{
    recordState_ = state;
    view_.ShowRecordState(state);
    if (OnRecordStateChanged)
        OnRecordStateChanged(state);
}

namespace {

// A level as the meter shows it: -1 unless a recording runs, 0 while paused.
double ShownLevel(double level, bool recording, bool paused)
{
    // A negative level stays -1 even while paused, so that no level can be told from silence, 0.
    if (!recording || level < 0)
        return -1;
    return paused ? 0 : level;
}

}  // namespace

// The phase alone is not enough: the engine may have ended before its last notice arrives. It is
// asked for a level only while both hold.
double TRecordingController::SoundLevel() const
{
    const bool recording = phase_ == TPhase::Recording && engine_.Working();
    return ShownLevel(recording ? engine_.SoundLevel() : -1, recording, recording && engine_.Paused());
}

double TRecordingController::MicrophoneLevel() const
{
    const bool recording = phase_ == TPhase::Recording && engine_.Working();
    return ShownLevel(recording ? engine_.MicrophoneLevel() : -1, recording, recording && engine_.Paused());
}

// Fractions of a second are dropped. 3725900000 microseconds give total 3725, hours 1, minutes 125
// / 60 = 2 and seconds 3725 - 3600 - 120 = 5, shown as 01:02:05.
std::string TRecordingController::ElapsedText(int64_t microseconds)
{
    const int64_t total = microseconds / 1000000;
    const int64_t hours = total / 3600;
    const int64_t minutes = (total - 3600 * hours) / 60;
    const int64_t seconds = total - 3600 * hours - 60 * minutes;
    return pub::PadTwoDigits(int(hours)) + ":" + pub::PadTwoDigits(int(minutes)) + ":" +
           pub::PadTwoDigits(int(seconds));
}

std::string TRecordingController::OutputPath(const std::string &folderText, const std::string &digits,
                                             const std::string &ext)
{
    std::string folder = UserFolderPath(TrimBlank(folderText));
    // Trailing separators only: a leading '/' is the root.
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    // A folder of / alone has become empty by now, and the slash added here puts the file in the
    // root.
    return folder + "/" + digits + "." + ext;
}

int64_t TRecordingController::StartRoomBytes(const std::string &videoBitrate)
{
    return JobBytesPerSecond(videoBitrate) * kStartRoomSeconds;
}

// Gives capital hex digits, which is why StartRecording raises the expected text to capitals.
// Empty when the file cannot be opened or no context can be allocated.
std::string TRecordingController::FileMd5(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    const kav::Md5Ptr md5(av_md5_alloc());
    if (!md5)
        return {};
    av_md5_init(md5.get());
    std::vector<char> buf(64 * 1024);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        // The last block is usually short: read then sets the stream's failure state, yet gcount
        // still tells of bytes that belong in the sum.
        if (in.gcount() > 0)
            av_md5_update(md5.get(), reinterpret_cast<const uint8_t *>(buf.data()), size_t(in.gcount()));
    }
    uint8_t digest[16];
    av_md5_final(md5.get(), digest);
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// Fixed when the program is built, so a new picture needs a new value and a new build.
const char *BuiltInWatermarkMd5()
{
    return KESTROVA_WATERMARK_MD5;
}
