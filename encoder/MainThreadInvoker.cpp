/*
 * Queues calls from any thread and runs them in order on the thread that drains the queue.
 */
#include "encoder/MainThreadInvoker.h"

void TQueueInvoker::Post(std::function<void()> fn)
{
    m_queue.Lock()->push_back(std::move(fn));
}

int TQueueInvoker::RunPending()
{
    int count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            auto q = m_queue.Lock();
            if (q->empty())
                return count;
            fn = std::move(q->front());
            q->pop_front();
        }
        // Runs unlocked, so fn may itself call Post.
        fn();
        ++count;
    }
}
