// How pausing works for the capture device.
//
// The caller owns the pause flag, a std::atomic<int32_t> (non-zero: paused),
// and hands its address to the device in the pause_pointer option. The
// device never writes the flag. Each open device keeps one record of the
// spans it was paused, TPauseRecord, and both of its sides take their
// timestamps from that record:
//   - the screen thread grabs nothing while paused (it looks again every
//     10 ms), and a frame's pts leaves out the paused time since the first
//     frame;
//   - the sound side cuts the sound recorded during a span out of its
//     buffers, to the sample, and an audio packet's pts leaves out the same
//     paused time;
// so both streams lose exactly the same time.
//
// A span opens when the flag is first seen set and closes when it is first
// seen clear. The caller that flips the flag through SetCapturePaused has
// the change noted at once by every open device reading that flag; a flag
// written directly is noted when a side next looks at it (the screen thread
// at its next frame slot or 10 ms test, the sound side at its next buffer).
// A pause before the first frame (before the first sound without video)
// changes no timestamp.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Guarded.h"

// The paused spans of one open device. Thread-safe.
class TPauseRecord {
public:
    // [from, to) on the device's clock, to = kOpenEnd while the pause lasts.
    using Span = std::pair<int64_t, int64_t>;
    static constexpr int64_t kOpenEnd = INT64_MAX;

    // now() is the device's clock (monotonic microseconds).
    TPauseRecord(const std::atomic<int32_t> *flag, int64_t (*now)(void *), void *opaque);
    // Stops taking notice of SetCapturePaused.
    ~TPauseRecord();
    TPauseRecord(const TPauseRecord &) = delete;
    TPauseRecord &operator=(const TPauseRecord &) = delete;

    // Reads the flag and notes a change at the clock's now. True while
    // paused (false without a flag).
    bool Observe();
    // The spans so far, oldest first.
    std::vector<Span> Spans() const;
    // Microseconds paused within [from, to).
    int64_t PausedWithin(int64_t from, int64_t to) const;

private:
    friend void SetCapturePaused(std::atomic<int32_t> &flag, bool paused);

    const std::atomic<int32_t> *const flag_;
    int64_t (*const now_)(void *);
    void *const opaque_;
    mutable TGuarded<std::vector<Span>> spans_;
};

// Sets or clears the flag and has every open device that reads it note the
// change now. Thread-safe.
void SetCapturePaused(std::atomic<int32_t> &flag, bool paused);
