// A timed recording: when it starts (now, or at a clock time today or
// tomorrow) and when it stops (by hand, after a duration, or at a clock
// time), read from what the user typed and put on the local clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// A time of day on the local clock.
struct TClockTime {
    int Hour = 0, Minute = 0, Second = 0;
    int SecondOfDay() const { return (Hour * 60 + Minute) * 60 + Second; }
    bool operator==(const TClockTime &) const = default;
};

enum class TScheduleStart { Now, Today, Tomorrow };
enum class TScheduleStop { ByHand, After, At };

struct TSchedule {
    TScheduleStart Start = TScheduleStart::Now;
    TClockTime StartAt;  // Today and Tomorrow
    TScheduleStop Stop = TScheduleStop::ByHand;
    int64_t StopAfterSeconds = 0;  // After
    TClockTime StopAt;             // At: the first such time after the start
    bool operator==(const TSchedule &) const = default;
};

// Why a schedule cannot be kept.
enum class TScheduleError {
    None,
    StartPassed,  // today's start time has passed
};

// The schedule on the clock: the start and the stop as seconds since the
// epoch (stop 0: by hand; for a duration, the recorded time counts, so the
// stop is worked out once the recording runs).
struct TScheduleTimes {
    time_t StartAt = 0;
    time_t StopAt = 0;
};

// "14:05", "9:30" or "14:05:30"; none for anything else.
std::optional<TClockTime> ParseClockTime(std::string_view text);
// "14:05" or "14:05:30" of a clock time.
std::string ClockTimeText(const TClockTime &time);
// A duration of recording in seconds: "90m", "1h30m", "1h", "45s",
// "2h15m10s", "1:30:00" (h:mm:ss) or a plain number of minutes ("90");
// none for anything else, zero and more than a week.
std::optional<int64_t> ParseDuration(std::string_view text);
// "1:30:00" of a duration in seconds.
std::string DurationText(int64_t seconds);

// The schedule on the local clock at `now`: StartPassed when it starts
// today at a time that is not ahead of now.
TScheduleError ScheduleTimes(const TSchedule &schedule, time_t now, TScheduleTimes *times);

// The schedule as one line for the running copy ("start=now stop=after:5400"),
// and back; none when the line is not one.
std::string ScheduleLine(const TSchedule &schedule);
std::optional<TSchedule> ParseScheduleLine(std::string_view line);
