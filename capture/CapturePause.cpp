/*
 * Notes when each open device was paused, and answers how much of a stretch of its time was
 * paused. A record registers itself in one shared list for as long as it lives. SetCapturePaused
 * stores the flag and then has each record that reads it run Observe, which opens or closes a
 * span. Locks are taken list first, spans second; the opposite order anywhere could deadlock.
 */
#include "capture/CapturePause.h"

#include <algorithm>

namespace {

// Every record that reads a flag, so that SetCapturePaused reaches them.
TGuarded<std::vector<TPauseRecord *>> g_records;

}  // namespace

TPauseRecord::TPauseRecord(const std::atomic<int32_t> *flag, int64_t (*now)(void *), void *opaque)
    : flag_(flag), now_(now), opaque_(opaque)
{
    if (flag_)
        g_records.Lock()->push_back(this);
}

TPauseRecord::~TPauseRecord()
{
    if (flag_) {
        auto records = g_records.Lock();
        records->erase(std::remove(records->begin(), records->end(), this), records->end());
    }
}

bool TPauseRecord::Observe()
{
    if (!flag_)
        return false;
    auto spans = spans_.Lock();
    // Read under the lock: two sides noting the same change agree on it.
    const bool paused = flag_->load() != 0;
    const bool open = !spans->empty() && spans->back().second == kOpenEnd;
    if (paused != open) {
        const int64_t now = now_(opaque_);
        if (paused)
            spans->push_back({now, kOpenEnd});
        else
            spans->back().second = std::max(now, spans->back().first);
    }
    return paused;
}

std::vector<TPauseRecord::Span> TPauseRecord::Spans() const
{
    return *spans_.Lock();
}

int64_t TPauseRecord::PausedWithin(int64_t from, int64_t to) const
{
    auto spans = spans_.Lock();
    int64_t paused = 0;
    for (const Span &span : *spans) {
        // Clips the span to the window; an open span counts up to to. A span of 100 to 250 asked
        // about 200 to 400 gives 50.
        const int64_t a = std::max(span.first, from), b = std::min(span.second, to);
        if (b > a)
            paused += b - a;
    }
    return paused;
}

void SetCapturePaused(std::atomic<int32_t> &flag, bool paused)
{
    auto records = g_records.Lock();
    flag.store(paused ? 1 : 0);
    for (TPauseRecord *record : *records)
        if (record->flag_ == &flag)
            record->Observe();
}
