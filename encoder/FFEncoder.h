// The encoder engine: tasks that read inputs in the ffmpeg command-line
// syntax, encode them on a worker thread and write one output file each.
//
// Usage (main thread):
//   TFFEncoder enc(invoker);          // invoker reaches the main thread
//   enc.LoadAVLib(dir);               // checks the FFmpeg build
//   int t = enc.AddTask("video=0", {"-f gdicapture -s 1920x1080 -r 15"});
//   enc.SetOutput(t, "/tmp/a.mp4", {"-c:v libx264 -b:v 1000k"});
//   enc.Start(1); ... enc.Pause(); enc.Resume(); ...
//   enc.Stop(true); enc.ClearTasks();
// Events run on the main thread (through the invoker), in order, while the
// worker goes on; without an invoker, on the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder/EncoderTypes.h"
#include "encoder/MainThreadInvoker.h"

namespace kav {
class TEncodeTask;
struct TTaskControl;
class TMainCallHub;
}  // namespace kav

class TFFEncoder {
public:
    // The invoker may be null: then events always run on the worker thread.
    explicit TFFEncoder(std::shared_ptr<TMainThreadInvoker> invoker);
    // Stops a running task and waits for it (events still run meanwhile);
    // no event is delivered after the destructor returns.
    ~TFFEncoder();
    TFFEncoder(const TFFEncoder &) = delete;
    TFFEncoder &operator=(const TFFEncoder &) = delete;

    // Every method below is for the thread that owns the engine (the main
    // thread) and is not thread-safe.

    // Checks the linked FFmpeg libraries: major versions, the mp4, avi and asf
    // muxers, the encoders and filters recordings need. The folder is kept for
    // compatibility; the libraries are linked at build time. On failure
    // LastErrMsg names the missing piece.
    bool LoadAVLib(const std::string &folder);

    // Opens the input at once and adds a task for it. Returns the task's
    // index (0 or more), or a negative code with the reason in LastErrMsg;
    // a failed call keeps nothing open.
    int AddTask(const std::string &fileName, const TInputOptions &options);
    // Adds one more input to a task (e.g. a camera's sound). Returns the
    // input's index within the task or a negative code.
    int AddInput(int taskIndex, const std::string &fileName, const TInputOptions &options);
    // Creates the output file and the encoders of the task. Returns 0 or
    // more, or a negative code with the reason in LastErrMsg; the task stays.
    int SetOutput(int taskIndex, const std::string &fileName, const TOutputOptions &options);
    // Releases a task that is not running and closes its inputs.
    bool RemoveTask(int taskIndex);
    // Removes every task, empties LastErrMsg, resets Working and Paused.
    // Refuses with "Cannot ClearTasks while working." while a task runs.
    bool ClearTasks();

    // Starts the tasks on a worker thread; OnStart runs for each task before
    // Start returns. threadCount is accepted for compatibility (one worker).
    bool Start(int threadCount);
    // The worker stops reading the inputs until Resume. No effect when not
    // working or already paused.
    void Pause();
    void Resume();
    // Asks the running task to end: the encoders are flushed, the trailer
    // written, the inputs closed. With waitForStop, returns once that is done,
    // running the event calls the worker hands over meanwhile (the end
    // notices included). Called from an event handler it does not wait.
    void Stop(bool waitForStop);

    // True from Start until ClearTasks (also after the task ended by itself).
    bool Working() const { return m_working; }
    bool Paused() const { return m_paused; }
    // True while the worker thread runs a task.
    bool Running() const;
    const std::string &LastErrMsg() const { return m_lastErr; }

    bool PreviewBitmap() const { return m_previewBitmap; }
    // Also reaches a task that is already added or running, so an owner
    // whose preview is hidden can turn the pictures off until it shows
    // again. Main thread.
    void SetPreviewBitmap(bool on);

    // Settings; change them before Start.
    int ProgressInterval = 500;  // ms
    int PreviewInterval = 100;   // ms
    // A running task ends, its file finished, when the filesystem of its
    // output has less room than this many bytes; 0: never.
    int64_t MinFreeBytes = 0;

    // Events; set them before Start (preview pictures are made only when
    // OnPreviewBitmap was set then). OnStart runs inside Start; the others
    // as described above.
    // OnTerminate comes once for each task that ends and then once with
    // TaskIndex -1, after the tasks have all ended (Running is false then);
    // the worker does not wait for it.
    std::function<void(int taskIndex)> OnStart;
    std::function<void(const TProgressInfo &)> OnProgress;
    std::function<void(const TPreviewInfo &)> OnPreviewBitmap;
    std::function<void(const TTerminateInfo &)> OnTerminate;
    // An input has something to tell the user while the task goes on (its
    // sound went away, say), in its own code or words.
    std::function<void(const TInputNotice &notice)> OnNotice;

private:
    std::shared_ptr<TMainThreadInvoker> m_invoker;
    std::shared_ptr<kav::TMainCallHub> m_hub;
    std::vector<std::unique_ptr<kav::TEncodeTask>> m_tasks;  // null: removed
    std::unique_ptr<kav::TTaskControl> m_ctl;
    std::thread m_worker;
    std::atomic<bool> m_closing{false};
    bool m_working = false;
    bool m_paused = false;
    bool m_previewBitmap = false;
    // A preview picture is posted and not yet taken by the main thread.
    std::atomic<bool> m_previewOnTheWay{false};
    std::string m_lastErr;

    kav::TEncodeTask *TaskAt(int index);
    void WorkerMain();
    // Worker thread: has fn run on the main thread, without waiting for it.
    void CallInMain(std::function<void()> fn);
    void JoinWorker();
};

namespace kav {
// What the program needs of the FFmpeg build besides the major versions.
struct TAVRequirements {
    std::vector<std::string> muxers, encoders, filters;
};
const TAVRequirements &RecordingRequirements();
// Checks the major versions and the requirements; err names the first
// missing piece. Also registers the input devices. Thread-safe.
bool CheckAVRequirements(const TAVRequirements &req, std::string &err);
// The check behind LoadAVLib: CheckAVRequirements(RecordingRequirements()).
bool CheckAVLibraries(std::string &err);
}  // namespace kav
