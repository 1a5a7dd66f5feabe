#include "capture/CapturePause.h"

#include <algorithm>

namespace {

// Every record that reads a flag, so that SetCapturePaused reaches them.
std::mutex g_recordsLock;
std::vector<TPauseRecord *> g_records;  // guarded by g_recordsLock

}  // namespace

TPauseRecord::TPauseRecord(const std::atomic<int32_t> *flag, int64_t (*now)(void *), void *opaque)
    : flag_(flag), now_(now), opaque_(opaque)
{
    if (flag_) {
        std::lock_guard<std::mutex> g(g_recordsLock);
        g_records.push_back(this);
    }
}

TPauseRecord::~TPauseRecord()
{
    if (flag_) {
        std::lock_guard<std::mutex> g(g_recordsLock);
        g_records.erase(std::remove(g_records.begin(), g_records.end(), this), g_records.end());
    }
}

bool TPauseRecord::Observe()
{
    if (!flag_)
        return false;
    std::lock_guard<std::mutex> g(lock_);
    // Read under the lock: two sides noting the same change agree on it.
    const bool paused = flag_->load() != 0;
    const bool open = !spans_.empty() && spans_.back().second == kOpenEnd;
    if (paused != open) {
        const int64_t now = now_(opaque_);
        if (paused)
            spans_.push_back({now, kOpenEnd});
        else
            spans_.back().second = std::max(now, spans_.back().first);
    }
    return paused;
}

std::vector<TPauseRecord::Span> TPauseRecord::Spans() const
{
    std::lock_guard<std::mutex> g(lock_);
    return spans_;
}

int64_t TPauseRecord::PausedWithin(int64_t from, int64_t to) const
{
    std::lock_guard<std::mutex> g(lock_);
    int64_t paused = 0;
    for (const Span &span : spans_) {
        const int64_t a = std::max(span.first, from), b = std::min(span.second, to);
        if (b > a)
            paused += b - a;
    }
    return paused;
}

void SetCapturePaused(std::atomic<int32_t> &flag, bool paused)
{
    std::lock_guard<std::mutex> g(g_recordsLock);
    flag.store(paused ? 1 : 0);
    for (TPauseRecord *record : g_records)
        if (record->flag_ == &flag)
            record->Observe();
}
