#include "encoder/MainThreadInvoker.h"

void TQueueInvoker::Post(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(fn));
}

int TQueueInvoker::RunPending()
{
    int count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty())
                return count;
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        fn();
        ++count;
    }
}
