// State shared between threads, kept together with its one lock: the data
// is reached only through an Access, which holds the lock for as long as it
// lives. A condition variable comes with it for waiting on the data.
//
//     TGuarded<Queue> queue;
//     {
//         auto q = queue.Lock();
//         q->items.push_back(x);
//         q.NotifyAll();
//     }
//     auto q = queue.Lock();
//     q.Wait([](const Queue &s) { return !s.items.empty(); });
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

template <typename T> class TGuarded {
public:
    class Access {
    public:
        explicit Access(TGuarded &g) : g_(&g), lock_(g.mutex_) {}
        T *operator->() { return &g_->data_; }
        T &operator*() { return g_->data_; }

        // Releases the lock and waits until pred(data) holds (checked under
        // the lock), then holds the lock again.
        template <typename Pred> void Wait(Pred pred)
        {
            g_->cond_.wait(lock_, [&] { return pred(g_->data_); });
        }
        // As Wait, at most timeout; true when pred holds.
        template <typename Rep, typename Period, typename Pred>
        bool WaitFor(std::chrono::duration<Rep, Period> timeout, Pred pred)
        {
            return g_->cond_.wait_for(lock_, timeout, [&] { return pred(g_->data_); });
        }
        // Wakes every waiter (they run once this Access is gone).
        void NotifyAll() { g_->cond_.notify_all(); }

    private:
        TGuarded *g_;
        std::unique_lock<std::mutex> lock_;
    };

    TGuarded() = default;
    template <typename... Args> explicit TGuarded(Args &&...args) : data_(std::forward<Args>(args)...) {}
    TGuarded(const TGuarded &) = delete;
    TGuarded &operator=(const TGuarded &) = delete;

    Access Lock() { return Access(*this); }
    // Wakes every waiter, taking the lock so that no waiter misses it.
    void NotifyAll()
    {
        std::lock_guard<std::mutex> g(mutex_);
        cond_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    T data_;  // guarded by mutex_
};
