/*
 * Checks how schedules are read, written and placed on the clock. Durations, clock times and whole
 * schedule lines are parsed from text, with bad input giving an empty optional, and the text
 * functions turn the values back into strings. ScheduleTimes then combines a schedule with a given
 * moment into start and stop times, or an error. Those cases run under a fixed time zone, so their
 * results do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "recording/Schedule.h"

// The records of the tables name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// An empty seconds value means the text must be refused.
struct DurationCase {
    const char *text;
    std::optional<int64_t> seconds;
};

TEST(Schedule, DurationsAsPeopleTypeThem)
{
    // A bare number counts minutes, so "90" is 90 * 60 = 5400 s, while two colons make it hours,
    // minutes and seconds. "2h15m10s" is 7200 + 900 + 10 = 8110. Zero is refused, and so is 169h,
    // one hour over the week's 168.
    const DurationCase cases[] = {
        {"90m", 5400},
        {"1h30m", 5400},
        {"1H30M", 5400},
        {"2h", 7200},
        {"45s", 45},
        {"2h15m10s", 8110},
        {" 10s ", 10},
        {"1:30:00", 5400},
        {"90", 5400},
        {"0:00:10", 10},
        {"", std::nullopt},
        {"m", std::nullopt},
        {"0", std::nullopt},
        {"0m", std::nullopt},
        {"30m1h", std::nullopt},  // units out of order
        {"1h1h", std::nullopt},
        {"10x", std::nullopt},
        {"-5m", std::nullopt},
        {"1.5h", std::nullopt},
        {"1:30", std::nullopt},  // a clock time, not a duration
        {"1:60:00", std::nullopt},
        {"169h", std::nullopt},  // over a week
        {"9999999999m", std::nullopt},
    };
    for (const DurationCase &c : cases)
        EXPECT_EQ(ParseDuration(c.text), c.seconds) << '"' << c.text << '"';
    // The text written is in a form ParseDuration reads as well.
    EXPECT_EQ(DurationText(5400), "1:30:00");
    EXPECT_EQ(DurationText(10), "0:00:10");
}

TEST(Schedule, ClockTimes)
{
    EXPECT_EQ(ParseClockTime("14:05"), (TClockTime{14, 5, 0}));
    EXPECT_EQ(ParseClockTime("9:30"), (TClockTime{9, 30, 0}));
    EXPECT_EQ(ParseClockTime("23:59:59"), (TClockTime{23, 59, 59}));
    for (const char *bad : {"24:00", "12:60", "12:00:60", "12", "12:5x", "1205", "", "12:00:00:00", "123:00"})
        EXPECT_FALSE(ParseClockTime(bad)) << bad;
    // Seconds are written only when they are not zero.
    EXPECT_EQ(ClockTimeText({9, 5, 0}), "09:05");
    EXPECT_EQ(ClockTimeText({9, 5, 7}), "09:05:07");
}

// The schedule on the clock, in a zone with summer time so that a day is
// not always 86400 s.
class ScheduleOnTheClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string, because setenv may invalidate the pointer getenv returned.
        if (const char *tz = std::getenv("TZ"))
            savedTz_ = tz;
        // Summer time runs from the last Sunday of March to the last Sunday of October. The C
        // library takes up the new value at tzset.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override
    {
        // A variable that was not set is removed again rather than left empty.
        if (savedTz_)
            setenv("TZ", savedTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static time_t Local(int year, int month, int day, int hour, int minute)
    {
        struct tm t {};
        t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
        // Lets mktime work out whether summer time applies on that date.
        t.tm_isdst = -1;
        return mktime(&t);
    }
    std::optional<std::string> savedTz_;
};

TEST_F(ScheduleOnTheClock, StartAndStopFallOnTheRightDay)
{
    // The clock skips an hour that night, so adding 86400 s to today's 09:00 would give 10:00
    // tomorrow.
    const time_t now = Local(2026, 3, 28, 22, 0);  // the night before summer time begins
    // Start and stop are zero where left out, and a stop of 0 means none on the clock. At the
    // exact minute the two differ: at 22:00 a start of 22:00 has passed, while a stop of 22:00
    // falls on the next day.
    struct Case {
        TSchedule schedule;
        TScheduleError error;
        time_t start, stop;
    } cases[] = {
        {{TScheduleStart::Now}, TScheduleError::None, now, 0},
        {{TScheduleStart::Today, {23, 30}}, TScheduleError::None, Local(2026, 3, 28, 23, 30), 0},
        {{TScheduleStart::Today, {22, 0}}, TScheduleError::StartPassed},
        {{TScheduleStart::Today, {9, 0}}, TScheduleError::StartPassed},
        // Tomorrow is 23 hours long.
        {{TScheduleStart::Tomorrow, {9, 0}}, TScheduleError::None, Local(2026, 3, 29, 9, 0), 0},
        // A stop time earlier in the day than the start is on the next day.
        {{TScheduleStart::Today, {23, 30}, TScheduleStop::At, 0, {1, 0}},
         TScheduleError::None,
         Local(2026, 3, 28, 23, 30),
         Local(2026, 3, 29, 1, 0)},
        {{TScheduleStart::Now, {}, TScheduleStop::At, 0, {23, 0}},
         TScheduleError::None,
         now,
         Local(2026, 3, 28, 23, 0)},
        {{TScheduleStart::Now, {}, TScheduleStop::At, 0, {22, 0}},
         TScheduleError::None,
         now,
         Local(2026, 3, 29, 22, 0)},
        // A duration counts recorded time: no stop on the clock.
        {{TScheduleStart::Now, {}, TScheduleStop::After, 600}, TScheduleError::None, now, 0},
    };
    for (const Case &c : cases) {
        TScheduleTimes times;
        const TScheduleError error = ScheduleTimes(c.schedule, now, &times);
        EXPECT_EQ(error, c.error) << ScheduleLine(c.schedule);
        // The times are compared only when success was both expected and returned.
        if (error != TScheduleError::None || c.error != TScheduleError::None)
            continue;
        EXPECT_EQ(times.StartAt, c.start) << ScheduleLine(c.schedule);
        EXPECT_EQ(times.StopAt, c.stop) << ScheduleLine(c.schedule);
    }
}

TEST(Schedule, TheLineToTheRunningCopyCarriesEveryChoice)
{
    // The default schedule is included, so unset choices must survive the round trip too.
    const TSchedule schedules[] = {
        {},
        {TScheduleStart::Today, {14, 0}, TScheduleStop::After, 5400},
        {TScheduleStart::Tomorrow, {6, 30, 15}, TScheduleStop::At, 0, {8, 0}},
    };
    for (const TSchedule &s : schedules)
        EXPECT_EQ(ParseScheduleLine(ScheduleLine(s)), s) << ScheduleLine(s);
    // One bad part refuses the whole line, even when the other part is valid.
    for (const char *bad :
         {"", "start=now", "start=25:00 stop=hand", "start=now stop=after:0", "start=now stop=after:x",
          "start=now stop=at:7", "start=now stop=never", "start=yesterday-10:00 stop=hand"})
        EXPECT_FALSE(ParseScheduleLine(bad)) << bad;
}

}  // namespace
