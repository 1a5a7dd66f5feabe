// The control of one recording from the press of the record button to the
// press of the stop button: the checks before a start, the capture area, the
// countdown, the output file's name, pause and resume, stop, and the
// reactions to the engine's events. The global hotkeys call the same actions.
//
// Everything here runs on the main thread; nothing is thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recording/Picture.h"
#include "recording/ScreenArea.h"

// The engine's events (encoder/EncoderTypes.h), passed on by reference.
struct TProgressInfo;
struct TPreviewInfo;
struct TTerminateInfo;
struct TInputNotice;

// What the record button stands for: start while idle, pause while
// recording, resume while paused.
enum class TRecordState { Idle, Recording, Paused };

// What the controller drives on the main window.
// What the user picked on the still picture of a desktop's shared screen.
struct TRegionPick {
    // A dragged area, in the picture's pixels.
    std::optional<TScreenArea> Area;
    // A click: the window under it, which only the desktop's own chooser can
    // name on Wayland.
    bool Window = false;
};

class TRecordingView {
public:
    virtual ~TRecordingView() = default;
    virtual bool RecordEnabled() const = 0;
    virtual void SetRecordEnabled(bool enabled) = 0;
    // The record button (and whatever else shows the state) follows the
    // state of the recording.
    virtual void ShowRecordState(TRecordState state) = 0;
    virtual bool StopEnabled() const = 0;
    virtual void SetStopEnabled(bool enabled) = 0;
    virtual void SetPreviewEnabled(bool enabled) = 0;
    virtual void SetElapsedText(const std::string &text) = 0;
    // The text of the save folder box.
    virtual std::string SaveFolderText() const = 0;
    virtual void ShowMessage(const std::string &text) = 0;
    // The primary monitor's rectangle in root pixels.
    virtual TScreenArea PrimaryScreenRect() const = 0;
    // The region overlay, modal: the area the user chose in root pixels;
    // none when the user chose none.
    virtual std::optional<TScreenArea> ChooseRegion() = 0;
    // The same on a still picture of a screen cast (Wayland), in its pixels,
    // or a click that asks for a window.
    virtual TRegionPick ChooseRegionOn(const TScreenStill &still) { return {ChooseRegion()}; }
    // Shows the countdown of pub::CountdownSeconds, minimises the program and
    // waits until the countdown window is hidden, closing it early when
    // pub::AppClosing is set.
    virtual void RunCountdown() = 0;
    // Hides the countdown window at once: RunCountdown returns soon after.
    virtual void CancelCountdown() {}
    virtual void ShowPreview() = 0;
    virtual void ClosePreview() = 0;
    // True while the preview window is on the screen (not hidden or
    // minimised).
    virtual bool PreviewShowing() const = 0;
    // A picture of the frame going into the video encoder.
    virtual void PaintPreview(const TPictureView &picture) = 0;
    // Brings the minimised main window back to the screen.
    virtual void RestoreMainWindow() = 0;
    // A recording ended and its file is complete.
    virtual void RecordingSaved(const std::string &path) {}
    // Shows a message without waiting for it to be closed: the recording
    // goes on meanwhile.
    virtual void ShowNotice(const std::string &text) = 0;
};

// What the controller drives of the recording engine.
class TRecordingEngine {
public:
    virtual ~TRecordingEngine() = default;
    virtual bool Working() const = 0;
    virtual bool Paused() const = 0;
    // Pause and resume the task together with the pause flag the capture
    // device reads: the task is paused before the flag is set and resumed
    // before it is cleared.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Ends the running task and returns once the file is complete.
    virtual void StopAndWait() = 0;
    // Asks the running task to end, without waiting for its file. True when
    // the task has ended already; otherwise its end comes as the end notice
    // after the last task (OnTerminate with TaskIndex -1).
    virtual bool RequestStop()
    {
        StopAndWait();
        return true;
    }
    virtual void ClearTasks() = 0;
    // Builds and starts the job; shows the engine's error itself and returns
    // false when it refuses.
    virtual bool StartJob(const std::string &outputPath, int left, int top, int width, int height) = 0;
    // Turns the preview pictures of the job on or off, also while it runs.
    virtual void SetPreviewPictures(bool on) = 0;
    // Wayland desktops give their screen only through the ScreenCast portal:
    // true when a recording of the screen asks for it first.
    virtual bool ScreenCastNeeded() const { return false; }
    // Asks the desktop for its screen, or for a window the user picks in its
    // chooser, and gives a still picture of it; shows why and returns false
    // when the desktop refuses or the user cancels. The next job records it.
    virtual bool OpenScreenCast(TScreenStill *still, bool window = false) { return false; }
    // Whether the desktop lets the user pick a window to record.
    virtual bool WindowCastOffered() const { return false; }
    // Ends the screen cast opened for a recording that does not start.
    virtual void CloseScreenCast() {}
    // Before the countdown: gets the devices of the job ready.
    virtual void PrepareJob() {}
    // The level of the sound the running job records, 0 (silence) to 1 (full
    // scale); -1 when it records none. Any thread.
    virtual double SoundLevel() const { return -1; }
    // Where two sound inputs are mixed: the second's (the microphone's)
    // level, as SoundLevel gives the first's; -1 otherwise. Any thread.
    virtual double MicrophoneLevel() const { return -1; }
};

// What a command from outside the window (`kestrova --toggle`, `kestrova
// --stop`) came to.
enum class TCommandOutcome {
    CountdownStarted,  // the countdown of a new recording runs
    ChoosingArea,      // a new recording waits for its area (or the desktop's screen) to be chosen
    NotStarted,        // the start was refused; the window says why
    Paused,
    Resumed,
    CountdownCancelled,  // no recording starts
    Saved,               // the recording stopped and its file is complete
    NoFile,              // the recording stopped without leaving a file
    NothingRecording,    // there was nothing to stop
    Busy,                // a new recording waits for a choice in a window; nothing records yet
    Scheduled,           // a timed recording is set (its start and stop as "<start> <stop>" seconds since the epoch)
    SchedulePassed,      // the timed recording's start has passed today; nothing is set
    ScheduleRefused,     // a recording runs or starts: no timed recording is set
    ScheduleCancelled,   // the timed recording that waited will not start
};
// Called once with the outcome, and the file for Saved and NoFile.
using TCommandAnswer = std::function<void(TCommandOutcome outcome, const std::string &file)>;

class TRecordingController {
public:
    // The countdown before every recording.
    static constexpr int kCountdownSeconds = 5;

    TRecordingController(TRecordingView &view, TRecordingEngine &engine);

    // The record button and the start/pause hotkey: start, pause or resume.
    void RecordAction();
    // The stop button and the stop hotkey.
    void StopAction();
    // The preview button.
    void PreviewAction();
    // `kestrova --toggle`: the record button's action, except that it
    // cancels a countdown. The answer comes once the countdown runs, the
    // area is being chosen, or the start was refused.
    void ToggleCommand(const TCommandAnswer &answer);
    // `kestrova --stop`: cancels a countdown, or stops the recording and
    // answers once its file is complete.
    void StopCommand(const TCommandAnswer &answer);
    // The recording ended, or must end, without the stop button: the engine
    // gave up (a full disk, a write error, a device that went away) or the
    // program found the recording can no longer go on. The recording is
    // stopped if it still runs, the window returns to idle as after the stop
    // button and comes back to the screen, and a message names the reason
    // and the file that was kept. Does nothing when no recording runs.
    void EndRecording(const std::string &reason);
    // The preview window was shown or hidden, by whatever means. Preview
    // pictures cost the engine a conversion ten times a second: it makes
    // them only while the window is there to show them.
    void PreviewShownChanged(bool shown);

    // Engine events.
    void OnStart(int taskIndex);
    void OnProgress(const TProgressInfo &info);
    void OnPreviewBitmap(const TPreviewInfo &info);
    void OnTerminate(const TTerminateInfo &info);
    // Something the recording goes on without (its sound, say).
    void OnNotice(const TInputNotice &notice);

    // The level of the sound being recorded, 0 to 1 of full scale, for the
    // meter beside the elapsed time: 0 while paused, -1 when no recording
    // with sound runs.
    double SoundLevel() const;
    // The microphone's level where it is mixed with what an output plays,
    // as SoundLevel; -1 otherwise.
    double MicrophoneLevel() const;
    // The state the record button shows.
    TRecordState RecordState() const { return recordState_; }
    // A start is under way: the area is being chosen or the countdown runs.
    bool Starting() const { return phase_ == TPhase::Choosing || phase_ == TPhase::CountingDown; }
    // Told every change of RecordState().
    std::function<void(TRecordState)> OnRecordStateChanged;
    // The record button's caption in the language of the windows: "录制"
    // while idle, "暂停" while recording, "继续" while paused.
    static std::string RecordButtonCaption(TRecordState state);
    // The elapsed-time text of a media duration in microseconds: "hh:mm:ss".
    static std::string ElapsedText(int64_t microseconds);
    // The output file: the folder text trimmed of white space, made absolute
    // (UserFolderPath) and without trailing '/', then '/', the 14 digits of
    // the local time, '.', the extension.
    static std::string OutputPath(const std::string &folderText, const std::string &digits,
                                  const std::string &ext);
    // MD5 of a file's content as 32 upper-case hexadecimal digits; empty when
    // the file cannot be read.
    static std::string FileMd5(const std::string &path);
    // The room a recording needs to start: two minutes at the video bitrate
    // text (1000k, say) and 128 kbit/s of sound, in bytes.
    static int64_t StartRoomBytes(const std::string &videoBitrate);

    // The built-in watermark file and its expected digest (lower case).
    std::string WatermarkPath;
    std::string ExpectedWatermarkMd5;
    // The 14 digits of the local time now ("yyyymmddhhMMSS"); replaceable.
    std::function<std::string()> LocalTimeDigits;
    // Bytes free for this user on the filesystem of a folder, -1 when
    // unknown; replaceable.
    std::function<int64_t(const std::string &folder)> FreeBytes;

private:
    enum class TPhase { Idle, Choosing, CountingDown, Recording, Stopping };
    // The start's part of RecordAction, from the checks to the running job.
    void StartRecording();
    // A command's cancel: the countdown ends at once and nothing starts.
    void CancelCountdown();
    // Gives the outcome to the command that asked for the start, if one did.
    void AnswerStart(TCommandOutcome outcome);
    // The stop button's work, also for a recording that ended by itself:
    // asks the engine to stop; FinishStop follows once the file is complete.
    void StopRecording();
    // Clears the engine and returns the window to idle; says where the
    // recording is (a file that was taken away too), answers the commands
    // that asked for the stop and says why a recording ended by itself.
    void FinishStop(bool wasWorking);

    TRecordingView &view_;
    TRecordingEngine &engine_;
    // The file of the recording that runs; empty when none runs.
    std::string outputPath_;
    // The reason the last task gave for its end.
    std::string endReason_;
    // Where the last task kept its recording when its file was taken away.
    std::string rescuedAs_;
    // The commands waiting for the stop to finish.
    std::vector<TCommandAnswer> stopAnswers_;
    // Why the recording ended by itself, said once its file is complete.
    std::string endReasonShown_;
    TPhase phase_ = TPhase::Idle;
    TRecordState recordState_ = TRecordState::Idle;
    // Sets the state and shows it.
    void SetRecordState(TRecordState state);
    // A command cancelled the countdown that runs.
    bool countdownCancelled_ = false;
    // The command waiting for the start's outcome.
    TCommandAnswer startAnswer_;
};

// The digest of the watermark picture that ships with the program.
const char *BuiltInWatermarkMd5();
