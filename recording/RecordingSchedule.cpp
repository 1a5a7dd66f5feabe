/*
 * Drives one timed recording through the controller with two single-shot timers. Set turns the
 * schedule into absolute times and arms the start timer; StartDue calls RecordAction, and the
 * state changes that come back through RecordStateChanged arm the stop timer, whose StopDue sends
 * the stop command. Each wait is capped at a minute and the handlers read the clock again, so a
 * timer firing does not by itself mean the time has come. The flags set_, waiting_ and stopping_
 * hold the step reached, and Clear resets them.
 */
#include "recording/RecordingSchedule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QTimer>

#include "recording/UserText.h"

namespace {

const char *kContext = "TRecordingSchedule";
// The longest a start timer runs before the wall clock is read again.
constexpr int64_t kCheckEveryMs = 60000;

// kContext has to equal the context named in the QT_TRANSLATE_NOOP calls, since that macro only
// marks a literal for extraction and yields it unchanged.
std::string Tr(const char *text, const std::vector<std::string> &args = {})
{
    return UserText(kContext, text, args);
}

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string LocalClockText(time_t at, time_t now)
{
    struct tm when {
    }, today{};
    localtime_r(&at, &when);
    localtime_r(&now, &today);
    const TClockTime clock{when.tm_hour, when.tm_min, when.tm_sec};
    if (when.tm_yday == today.tm_yday && when.tm_year == today.tm_year)
        return Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "今天 %1"), {ClockTimeText(clock)});
    return Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "明天 %1"), {ClockTimeText(clock)});
}

}  // namespace

TRecordingSchedule::TRecordingSchedule(TRecordingController &controller)
    : controller_(controller), startTimer_(std::make_unique<QTimer>()), stopTimer_(std::make_unique<QTimer>())
{
    NowMs = WallMs;
    for (QTimer *t : {startTimer_.get(), stopTimer_.get()}) {
        t->setSingleShot(true);
        // Qt's default coarse timer may be 5 percent off, which is 3 s on a full minute's wait.
        t->setTimerType(Qt::PreciseTimer);
    }
    QObject::connect(startTimer_.get(), &QTimer::timeout, [this] { StartDue(); });
    QObject::connect(stopTimer_.get(), &QTimer::timeout, [this] { StopDue(); });
}

// Defined here because unique_ptr needs the complete QTimer to delete it, and the header only
// declares the class.
TRecordingSchedule::~TRecordingSchedule() = default;

TScheduleOutcome TRecordingSchedule::Set(const TSchedule &schedule)
{
    if (controller_.RecordState() != TRecordState::Idle || controller_.Starting())
        return TScheduleOutcome::RecordingRuns;
    // Worked out in a local, so a refused schedule leaves the one that waits and its timers as
    // they were.
    TScheduleTimes times;
    if (ScheduleTimes(schedule, time_t(NowMs() / 1000), &times) != TScheduleError::None)
        return TScheduleOutcome::StartPassed;
    Clear();
    schedule_ = schedule;
    times_ = times;
    set_ = waiting_ = true;
    std::fprintf(stderr, "kestrova: recording scheduled: %s\n", ScheduleLine(schedule).c_str());
    std::fflush(stderr);
    Status();
    ArmStart();
    return TScheduleOutcome::Set;
}

void TRecordingSchedule::Cancel()
{
    if (!set_)
        return;
    Clear();
    std::fprintf(stderr, "kestrova: the schedule was cancelled\n");
    std::fflush(stderr);
    Status();
}

// Leaves schedule_ and times_ in place and does not report the change: callers follow it with
// Status.
void TRecordingSchedule::Clear()
{
    startTimer_->stop();
    stopTimer_->stop();
    set_ = waiting_ = stopping_ = false;
    recordedMs_ = 0;
    runningSinceMs_ = -1;
}

void TRecordingSchedule::ArmStart()
{
    // The countdown ends at the start time.
    const int64_t countdownMs = int64_t(TRecordingController::kCountdownSeconds) * 1000;
    // A start 10 minutes ahead gives 600000 - 5000 = 595000 ms, cut to 60000; a start now gives a
    // negative value, raised to 0, so StartDue comes from the event loop.
    const int64_t due = times_.StartAt * 1000 - countdownMs - NowMs();
    startTimer_->start(int(std::clamp<int64_t>(due, 0, kCheckEveryMs)));
}

void TRecordingSchedule::StartDue()
{
    if (!waiting_)
        return;
    const int64_t countdownMs = int64_t(TRecordingController::kCountdownSeconds) * 1000;
    if (times_.StartAt * 1000 - countdownMs > NowMs())
        return ArmStart();
    // Cleared before RecordAction: RecordStateChanged would otherwise take the schedule's own
    // recording for one started by hand and drop the stop.
    waiting_ = false;
    if (controller_.RecordState() != TRecordState::Idle || controller_.Starting()) {
        // A recording started by hand in the meantime: it is not touched.
        Clear();
        Status();
        if (ShowNotice)
            ShowNotice(
                Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "定时录制的时间到了，但已经在录制：定时录制已取消。")));
        return;
    }
    std::fprintf(stderr, "kestrova: the scheduled recording begins its countdown\n");
    std::fflush(stderr);
    Status();
    // The usual start: checks, area, countdown. It returns once the
    // recording runs or did not start; the state change arms the stop.
    controller_.RecordAction();
    // Still idle with nothing stopping means the start was refused or cancelled, so the schedule
    // is dropped instead of staying set with no timer.
    if (controller_.RecordState() == TRecordState::Idle && set_ && !stopping_) {
        Clear();
        Status();
    }
}

void TRecordingSchedule::RecordStateChanged(TRecordState state)
{
    if (!set_)
        return;
    switch (state) {
    case TRecordState::Recording:
        // Started by hand before its time, or with no stop to keep: the
        // schedule has done its part.
        if (waiting_ || schedule_.Stop == TScheduleStop::ByHand) {
            Clear();
            break;
        }
        // A resume passes here too. With a duration of 60 s paused after 20 s, recordedMs_ is
        // 20000 and ArmStop waits 40000 ms.
        stopping_ = true;
        runningSinceMs_ = SteadyMs();
        ArmStop();
        break;
    case TRecordState::Paused:
        // The check on runningSinceMs_ keeps a repeated pause from adding the same stretch twice.
        // A clock stop keeps its timer, as a pause does not move it.
        if (stopping_ && runningSinceMs_ >= 0) {
            recordedMs_ += SteadyMs() - runningSinceMs_;
            runningSinceMs_ = -1;
            if (schedule_.Stop == TScheduleStop::After)
                stopTimer_->stop();
        }
        break;
    case TRecordState::Idle:
        if (stopping_)
            Clear();
        break;
    }
    Status();
}

void TRecordingSchedule::ArmStop()
{
    int64_t due = 0;
    if (schedule_.Stop == TScheduleStop::After)
        due = schedule_.StopAfterSeconds * 1000 - recordedMs_;
    else
        due = times_.StopAt * 1000 - NowMs();
    stopTimer_->start(int(std::clamp<int64_t>(due, 0, kCheckEveryMs)));
}

void TRecordingSchedule::StopDue()
{
    if (!stopping_)
        return;
    int64_t left = 0;
    if (schedule_.Stop == TScheduleStop::After) {
        if (runningSinceMs_ < 0)
            return;  // paused: the resume arms it again
        left = schedule_.StopAfterSeconds * 1000 - recordedMs_ - (SteadyMs() - runningSinceMs_);
        if (left > 0) {
            stopTimer_->start(int(std::min(left, kCheckEveryMs)));
            return;
        }
    } else if (times_.StopAt * 1000 > NowMs()) {
        return ArmStop();
    }
    std::fprintf(stderr, "kestrova: the scheduled recording ends\n");
    std::fflush(stderr);
    // The flags stay set here; the change to Idle that follows the stop clears them in
    // RecordStateChanged.
    controller_.StopCommand([](TCommandOutcome, const std::string &) {});
}

void TRecordingSchedule::Status()
{
    if (ShowStatus)
        ShowStatus(set_ ? StatusText(schedule_, times_, time_t(NowMs() / 1000), stopping_) : std::string());
}

// A start today at 20:00 with a duration of 3600 s reads "定时录制：今天 20:00 开始，录满 1:00:00 后停止" when
// untranslated.
std::string TRecordingSchedule::StatusText(const TSchedule &schedule, const TScheduleTimes &times, time_t now,
                                           bool started)
{
    std::string stop;
    switch (schedule.Stop) {
    case TScheduleStop::ByHand: break;
    case TScheduleStop::After:
        stop = Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "录满 %1 后停止"), {DurationText(schedule.StopAfterSeconds)});
        break;
    case TScheduleStop::At:
        stop = Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "%1 停止"), {LocalClockText(times.StopAt, now)});
        break;
    }
    std::string start;
    if (!started)
        start = schedule.Start == TScheduleStart::Now
                    ? Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "现在开始"))
                    : Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "%1 开始"), {LocalClockText(times.StartAt, now)});
    const std::string both = start.empty() || stop.empty()
                                 ? start + stop
                                 : Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "%1，%2"), {start, stop});
    return Tr(QT_TRANSLATE_NOOP("TRecordingSchedule", "定时录制：%1"), {both});
}
