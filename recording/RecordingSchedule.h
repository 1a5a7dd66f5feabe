// A timed recording on the main thread: the countdown begins so that the
// recording starts at the schedule's time, and the recording is stopped
// after its duration (recorded time: a pause does not count) or at its
// clock time. While a start is ahead the window and the tray say when.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "recording/RecordingController.h"
#include "recording/Schedule.h"

class QTimer;

// What setting a schedule came to.
enum class TScheduleOutcome {
    Set,           // the start (or, for a start now, the countdown) is ahead
    StartPassed,   // the start time has passed today; nothing starts
    RecordingRuns  // a recording runs or is being started; nothing changed
};

class TRecordingSchedule {
public:
    explicit TRecordingSchedule(TRecordingController &controller);
    ~TRecordingSchedule();

    // Sets a schedule in place of the one that waits. A start now begins
    // the countdown at once (after this returns, from the event loop).
    TScheduleOutcome Set(const TSchedule &schedule);
    // Forgets the schedule: the start that waits does not come, and the
    // recording that runs goes on until it is stopped by hand.
    void Cancel();
    // A start is ahead.
    bool Waiting() const { return waiting_; }
    // The schedule's start and clock stop (TScheduleTimes), valid while set.
    const TScheduleTimes &Times() const { return times_; }
    const TSchedule &Current() const { return schedule_; }

    // The record state of the controller changed (the controller's
    // OnRecordStateChanged leads here).
    void RecordStateChanged(TRecordState state);

    // A line for the window and the tray: when the recording starts and
    // stops; empty when no schedule is set. Called whenever it changes.
    std::function<void(const std::string &)> ShowStatus;
    // The wall clock in milliseconds since the epoch; replaceable.
    std::function<int64_t()> NowMs;
    // What the schedule tells the user (a start that found a recording
    // running); replaceable.
    std::function<void(const std::string &)> ShowNotice;

    // The status line of a schedule in the windows' language; once the
    // recording has started, only its stop.
    static std::string StatusText(const TSchedule &schedule, const TScheduleTimes &times, time_t now,
                                  bool started = false);

private:
    // Sets the start timer for the next check: at the moment the countdown
    // must begin, or in a minute at the latest (the wall clock may jump or
    // the machine sleep in between).
    void ArmStart();
    void StartDue();
    // Sets the stop timer from what remains of the recording.
    void ArmStop();
    void StopDue();
    void Clear();
    void Status();

    TRecordingController &controller_;
    std::unique_ptr<QTimer> startTimer_, stopTimer_;
    TSchedule schedule_;
    TScheduleTimes times_;
    bool set_ = false;
    bool waiting_ = false;
    // Recording under the schedule's stop rule.
    bool stopping_ = false;
    // For a duration: recorded ms before the last resume, and when that
    // resume (or the start) was, on the steady clock; -1 while paused.
    int64_t recordedMs_ = 0;
    int64_t runningSinceMs_ = -1;
};
