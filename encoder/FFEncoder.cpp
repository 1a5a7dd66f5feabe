#include "encoder/FFEncoder.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/time.h>
}

#include "encoder/EncodeTask.h"

namespace kav {

// Calls the worker hands to the main thread. Shared with the closures posted
// through the invoker, so a late closure finds it alive.
class TMainCallHub {
public:
    struct TCall {
        std::function<void()> fn;
        bool done = false;
    };
    // Worker: queues fn and asks the invoker to run the queue, without
    // waiting: a main thread that is busy for a while costs the recording
    // nothing.
    void Post(std::function<void()> fn, TMainThreadInvoker &invoker, std::shared_ptr<TMainCallHub> self)
    {
        auto call = std::make_shared<TCall>();
        call->fn = std::move(fn);
        {
            auto st = m_state.Lock();
            st->calls.push_back(call);
            st.NotifyAll();
        }
        PostRun(invoker, self);
    }
    // Worker, at its end: queues the calls for the main thread without
    // waiting for them and marks the worker done, both at once, so that a
    // call sees the worker done and a waiting Stop still runs the calls.
    void Finish(std::vector<std::function<void()>> fns, TMainThreadInvoker *invoker,
                std::shared_ptr<TMainCallHub> self)
    {
        {
            auto st = m_state.Lock();
            for (auto &fn : fns) {
                auto call = std::make_shared<TCall>();
                call->fn = std::move(fn);
                st->calls.push_back(call);
            }
            st->done = true;
            st.NotifyAll();
        }
        if (!fns.empty() && invoker)
            PostRun(*invoker, self);
    }
    // True while the main thread runs one of the calls.
    bool InCall() const { return m_depth > 0; }
    // Main thread: runs the queued calls.
    void RunPending()
    {
        for (;;) {
            std::shared_ptr<TCall> call;
            bool closed;
            {
                auto st = m_state.Lock();
                if (st->calls.empty())
                    return;
                call = st->calls.front();
                st->calls.pop_front();
                closed = st->closed;
            }
            if (!closed && call->fn) {
                ++m_depth;
                call->fn();
                --m_depth;
            }
            auto st = m_state.Lock();
            call->done = true;
            st.NotifyAll();
        }
    }
    // Main thread: runs calls until the worker says it is done.
    void WaitDone()
    {
        for (;;) {
            RunPending();
            auto st = m_state.Lock();
            if (st->done && st->calls.empty())
                return;
            st.Wait([](const TState &s) { return s.done || !s.calls.empty(); });
        }
    }
    void SetDone(bool done)
    {
        auto st = m_state.Lock();
        st->done = done;
        st.NotifyAll();
    }
    bool Done() { return m_state.Lock()->done; }
    // No more events: the engine is going away.
    void Close()
    {
        auto st = m_state.Lock();
        st->closed = true;
        st.NotifyAll();
    }

private:
    struct TState {
        std::deque<std::shared_ptr<TCall>> calls;
        bool done = true;
        bool closed = false;
    };
    static void PostRun(TMainThreadInvoker &invoker, const std::shared_ptr<TMainCallHub> &self)
    {
        std::weak_ptr<TMainCallHub> weak = self;
        invoker.Post([weak] {
            if (auto hub = weak.lock())
                hub->RunPending();
        });
    }

    TGuarded<TState> m_state;
    int m_depth = 0;  // main thread only
};

}  // namespace kav

using kav::TEncodeTask;

namespace {

// The message of a failed step on a file, or the file and the code's text.
std::string ErrorText(const kav::TStatus &st, const std::string &fileName)
{
    return st.TextOr([&](int code) { return fileName + ": " + kav::ErrText(code); });
}

}  // namespace

TFFEncoder::TFFEncoder(std::shared_ptr<TMainThreadInvoker> invoker)
    : m_invoker(std::move(invoker)), m_hub(std::make_shared<kav::TMainCallHub>()),
      m_ctl(std::make_unique<kav::TTaskControl>())
{
}

TFFEncoder::~TFFEncoder()
{
    m_closing = true;
    m_hub->Close();
    Stop(true);
    JoinWorker();
    for (auto &t : m_tasks)
        if (t)
            t->Release();
}

bool TFFEncoder::LoadAVLib(const std::string &)
{
    std::string err;
    if (!kav::CheckAVLibraries(err)) {
        m_lastErr = err;
        return false;
    }
    return true;
}

TEncodeTask *TFFEncoder::TaskAt(int index)
{
    if (index < 0 || index >= static_cast<int>(m_tasks.size()) || !m_tasks[index]) {
        m_lastErr = "Invalid task index " + std::to_string(index);
        return nullptr;
    }
    return m_tasks[index].get();
}

bool TFFEncoder::Running() const
{
    return !m_hub->Done();
}

int TFFEncoder::AddTask(const std::string &fileName, const TInputOptions &options)
{
    if (Running()) {
        m_lastErr = "Cannot add a task while working.";
        return -1;
    }
    std::string err;
    kav::CheckAVLibraries(err);  // registers the devices once
    const int index = static_cast<int>(m_tasks.size());
    auto task = std::make_unique<TEncodeTask>(index);
    const kav::TStatus st = task->AddInput(fileName, options.Options);
    if (st.Failed()) {
        m_lastErr = ErrorText(st, fileName);
        return st.code;
    }
    m_tasks.push_back(std::move(task));
    return index;
}

int TFFEncoder::AddInput(int taskIndex, const std::string &fileName, const TInputOptions &options)
{
    TEncodeTask *task = TaskAt(taskIndex);
    if (!task)
        return AVERROR(EINVAL);
    if (Running()) {
        m_lastErr = "Cannot add an input while working.";
        return AVERROR(EBUSY);
    }
    const kav::TStatus st = task->AddInput(fileName, options.Options);
    if (st.Failed())
        m_lastErr = ErrorText(st, fileName);
    return st.code;
}

int TFFEncoder::SetOutput(int taskIndex, const std::string &fileName, const TOutputOptions &options)
{
    TEncodeTask *task = TaskAt(taskIndex);
    if (!task)
        return AVERROR(EINVAL);
    if (Running()) {
        m_lastErr = "Cannot set an output while working.";
        return AVERROR(EBUSY);
    }
    const kav::TStatus st = task->SetOutput(fileName, options.Options);
    if (st.Failed()) {
        m_lastErr = ErrorText(st, fileName);
        return st.code;
    }
    return 0;
}

bool TFFEncoder::RemoveTask(int taskIndex)
{
    TEncodeTask *task = TaskAt(taskIndex);
    if (!task)
        return false;
    if (Running()) {
        m_lastErr = "Cannot RemoveTask while working.";
        return false;
    }
    task->Release();
    m_tasks[taskIndex].reset();
    return true;
}

bool TFFEncoder::ClearTasks()
{
    if (Running()) {
        m_lastErr = "Cannot ClearTasks while working.";
        return false;
    }
    JoinWorker();
    for (auto &t : m_tasks)
        if (t)
            t->Release();
    m_tasks.clear();
    m_lastErr.clear();
    m_working = false;
    m_paused = false;
    return true;
}

void TFFEncoder::SetPreviewBitmap(bool on)
{
    m_previewBitmap = on;
    m_ctl->preview = on;
}

bool TFFEncoder::Start(int)
{
    if (Running()) {
        m_lastErr = "Already working.";
        return false;
    }
    bool any = false;
    for (auto &t : m_tasks)
        any = any || (t && t->HasOutput());
    if (!any) {
        m_lastErr = "No task to start.";
        return false;
    }
    JoinWorker();
    m_ctl = std::make_unique<kav::TTaskControl>();
    m_ctl->preview = m_previewBitmap;
    m_ctl->progressIntervalMs = ProgressInterval;
    m_ctl->previewIntervalMs = PreviewInterval;
    m_ctl->minFreeBytes = MinFreeBytes;
    m_ctl->progress = [this](const TProgressInfo &p) {
        if (OnProgress)
            CallInMain([this, p] { OnProgress(p); });
    };
    m_ctl->notice = [this](const TInputNotice &notice) {
        if (OnNotice)
            CallInMain([this, notice] { OnNotice(notice); });
    };
    // Without a handler the worker makes no preview pictures at all: their
    // conversion costs a share of a recording's time.
    if (OnPreviewBitmap)
        m_ctl->previewFrame = [this](const TPreviewInfo &p) {
            if (!OnPreviewBitmap || !p.Bitmap)
                return;
            // The picture travels as a copy of its own; while one is on its
            // way, the next ones are left out rather than queued behind it.
            if (m_previewOnTheWay.exchange(true))
                return;
            auto bitmap = std::make_shared<TPreviewBitmap>(*p.Bitmap);
            CallInMain([this, p, bitmap] {
                TPreviewInfo info = p;
                info.Bitmap = bitmap.get();
                m_previewOnTheWay = false;
                OnPreviewBitmap(info);
            });
        };
    m_working = true;
    m_paused = false;
    m_previewOnTheWay = false;
    m_hub->SetDone(false);
    m_worker = std::thread([this] { WorkerMain(); });
    if (OnStart)
        for (auto &t : m_tasks)
            if (t && t->HasOutput())
                OnStart(t->Index());
    return true;
}

void TFFEncoder::Pause()
{
    if (!m_working || m_paused)
        return;
    m_paused = true;
    m_ctl->pausedSince = av_gettime_relative();
    m_ctl->paused = true;
    m_ctl->Notify();
}

void TFFEncoder::Resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    m_ctl->pausedUs += av_gettime_relative() - m_ctl->pausedSince;
    m_ctl->paused = false;
    m_ctl->Notify();
}

void TFFEncoder::Stop(bool waitForStop)
{
    m_ctl->stop = true;
    m_ctl->Notify();
    if (waitForStop && m_hub->InCall()) {
        if (m_hub->Done()) {
            // An end notice's handler: the task has ended already.
            JoinWorker();
            return;
        }
        // Called from an event handler: waiting here would run the events
        // queued behind it inside it.
        av_log(nullptr, AV_LOG_WARNING, "Stop from an event handler does not wait for the task to end.\n");
        waitForStop = false;
    }
    if (!waitForStop)
        return;
    m_hub->WaitDone();
    JoinWorker();
}

void TFFEncoder::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TFFEncoder::CallInMain(std::function<void()> fn)
{
    if (m_closing)
        return;
    if (!m_invoker) {
        fn();
        return;
    }
    m_hub->Post(std::move(fn), *m_invoker, m_hub);
}

void TFFEncoder::WorkerMain()
{
    kav::TTaskControl &ctl = *m_ctl;
    std::vector<TTerminateInfo> ends;
    for (auto &t : m_tasks) {
        if (!t || !t->HasOutput())
            continue;
        ends.push_back(t->Run(ctl));
    }
    TTerminateInfo last;
    last.TaskIndex = -1;
    last.Finished = true;
    ends.push_back(last);
    // The end notices do not hold the worker: they reach the main thread on
    // their own, and a waiting Stop delivers them before it returns.
    std::vector<std::function<void()>> notices;
    if (OnTerminate && !m_closing) {
        if (!m_invoker) {
            for (const TTerminateInfo &i : ends)
                OnTerminate(i);
        } else {
            for (const TTerminateInfo &i : ends)
                notices.push_back([this, i] { OnTerminate(i); });
        }
    }
    m_hub->Finish(std::move(notices), m_invoker.get(), m_hub);
}
