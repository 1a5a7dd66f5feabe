/*
 * Reads and writes clock times, durations and whole schedules as text, and turns a schedule into
 * points in time. The parsers share TakeNumber, which eats digits from the front of a view, and
 * report bad input as an empty optional. ScheduleLine and ParseScheduleLine form a pair, so a
 * change to the format of one has to be made in the other. ScheduleTimes works in local time
 * through LocalTime.
 */
#include "recording/Schedule.h"

#include <cstdio>
#include <vector>

namespace {

// In seconds, 604800; exactly a week is still accepted.
constexpr int64_t kLongestDuration = 7 * 24 * 3600;

// The digits at the front of text as a number; none when there are none or
// too many for the field.
std::optional<int> TakeNumber(std::string_view &text, size_t maxDigits)
{
    size_t n = 0;
    int value = 0;
    // Reads one digit past the limit so that a long number is refused, not split: "123" with a
    // limit of 2 stops at n = 3 and fails. On failure text is left as it was. The largest limit
    // used, 7, keeps value within an int.
    while (n < text.size() && n < maxDigits + 1 && text[n] >= '0' && text[n] <= '9')
        value = value * 10 + (text[n++] - '0');
    if (n == 0 || n > maxDigits)
        return std::nullopt;
    text.remove_prefix(n);
    return value;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// "a:b" or "a:b:c" of numbers of at most maxDigits[0], 2 and 2 digits.
std::optional<std::vector<int>> ColonFields(std::string_view text, size_t firstDigits)
{
    std::vector<int> fields;
    for (;;) {
        auto n = TakeNumber(text, fields.empty() ? firstDigits : 2);
        if (!n)
            return std::nullopt;
        fields.push_back(*n);
        if (text.empty())
            break;
        // A fourth field is refused here, and a trailing colon as in "12:" fails in the next
        // TakeNumber, which finds no digit.
        if (text.front() != ':' || fields.size() == 3)
            return std::nullopt;
        text.remove_prefix(1);
    }
    if (fields.size() < 2)
        return std::nullopt;
    return fields;
}

// The local midnight that begins the day of `at`, plus dayOffset days, plus
// a time of day.
time_t LocalTime(time_t at, int dayOffset, const TClockTime &time)
{
    struct tm day {};
    localtime_r(&at, &day);
    // mktime carries an overflowing day into the next month: 31 January plus 1 becomes day 32,
    // which is 1 February.
    day.tm_mday += dayOffset;
    day.tm_hour = time.Hour;
    day.tm_min = time.Minute;
    day.tm_sec = time.Second;
    // Lets mktime decide on summer time for the target day; the flag copied from `at` could be an
    // hour off across a clock change.
    day.tm_isdst = -1;
    return mktime(&day);
}

}  // namespace

// Accepts single digits, so "9:5" is 09:05:00; "24:00" is refused.
std::optional<TClockTime> ParseClockTime(std::string_view text)
{
    const auto fields = ColonFields(Trimmed(text), 2);
    if (!fields)
        return std::nullopt;
    TClockTime t{(*fields)[0], (*fields)[1], fields->size() == 3 ? (*fields)[2] : 0};
    if (t.Hour > 23 || t.Minute > 59 || t.Second > 59)
        return std::nullopt;
    return t;
}

std::string ClockTimeText(const TClockTime &time)
{
    char text[16];
    if (time.Second)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.Hour, time.Minute, time.Second);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", time.Hour, time.Minute);
    return text;
}

// Takes three forms: "1:30:00", "90" (minutes) and "1h30m" all give 5400 seconds. With colons all
// three fields are required, so "1:30" is refused.
std::optional<int64_t> ParseDuration(std::string_view text)
{
    text = Trimmed(text);
    int64_t seconds = 0;
    if (text.find(':') != std::string_view::npos) {
        const auto fields = ColonFields(text, 3);
        if (!fields || fields->size() != 3 || (*fields)[1] > 59 || (*fields)[2] > 59)
            return std::nullopt;
        seconds = (int64_t((*fields)[0]) * 60 + (*fields)[1]) * 60 + (*fields)[2];
    } else if (std::string_view rest = text; TakeNumber(rest, 5) && rest.empty()) {
        seconds = int64_t(*TakeNumber(text, 5)) * 60;
    } else {
        // Numbers each followed by its unit, largest unit first, each once.
        const std::string_view units = "hms";
        const int64_t unitSeconds[] = {3600, 60, 1};
        size_t nextUnit = 0;
        if (text.empty())
            return std::nullopt;
        while (!text.empty()) {
            auto n = TakeNumber(text, 6);
            if (!n || text.empty())
                return std::nullopt;
            // Setting bit 0x20 turns an upper-case ASCII letter into lower case. With nextUnit,
            // "30m1h" and "1h1h" are refused; so is "1h 30m", as TakeNumber does not skip the
            // space.
            const size_t unit = units.find(char(text.front() | 0x20));
            if (unit == std::string_view::npos || unit < nextUnit)
                return std::nullopt;
            text.remove_prefix(1);
            // The product is 64-bit: 999999 hours is 3599996400 seconds, too large for an int, and
            // is then refused by the limit below.
            seconds += *n * unitSeconds[unit];
            nextUnit = unit + 1;
        }
    }
    if (seconds <= 0 || seconds > kLongestDuration)
        return std::nullopt;
    return seconds;
}

// Hours do not wrap at 24: a week gives "168:00:00", which ParseDuration reads back.
std::string DurationText(int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

TScheduleError ScheduleTimes(const TSchedule &schedule, time_t now, TScheduleTimes *times)
{
    switch (schedule.Start) {
    case TScheduleStart::Now: times->StartAt = now; break;
    case TScheduleStart::Today: times->StartAt = LocalTime(now, 0, schedule.StartAt); break;
    case TScheduleStart::Tomorrow: times->StartAt = LocalTime(now, 1, schedule.StartAt); break;
    }
    // A start equal to now counts as passed. StartAt has been overwritten by then and StopAt has
    // not, so the caller must not use the times after this error.
    if (schedule.Start == TScheduleStart::Today && times->StartAt <= now)
        return TScheduleError::StartPassed;
    times->StopAt = 0;
    if (schedule.Stop == TScheduleStop::At) {
        times->StopAt = LocalTime(times->StartAt, 0, schedule.StopAt);
        // A stop at or before the start means the next day: from 23:00 to 01:00 lasts two hours,
        // and equal times give a full day.
        if (times->StopAt <= times->StartAt)
            times->StopAt = LocalTime(times->StartAt, 1, schedule.StopAt);
    }
    return TScheduleError::None;
}

// Gives, for example, "start=tomorrow-08:30 stop=after:5400", with the duration in plain seconds.
std::string ScheduleLine(const TSchedule &schedule)
{
    std::string line = "start=";
    switch (schedule.Start) {
    case TScheduleStart::Now: line += "now"; break;
    case TScheduleStart::Today: line += ClockTimeText(schedule.StartAt); break;
    case TScheduleStart::Tomorrow: line += "tomorrow-" + ClockTimeText(schedule.StartAt); break;
    }
    line += " stop=";
    switch (schedule.Stop) {
    case TScheduleStop::ByHand: line += "hand"; break;
    case TScheduleStop::After: line += "after:" + std::to_string(schedule.StopAfterSeconds); break;
    case TScheduleStop::At: line += "at:" + ClockTimeText(schedule.StopAt); break;
    }
    return line;
}

std::optional<TSchedule> ParseScheduleLine(std::string_view line)
{
    constexpr std::string_view kStart = "start=", kStop = " stop=", kTomorrow = "tomorrow-";
    const size_t stop = line.find(kStop);
    if (line.substr(0, kStart.size()) != kStart || stop == std::string_view::npos)
        return std::nullopt;
    // The subtraction cannot wrap: a line that begins with "start=" has no " stop=" before
    // position 6.
    std::string_view start = line.substr(kStart.size(), stop - kStart.size());
    std::string_view end = line.substr(stop + kStop.size());
    // "now" and "hand" assign nothing below, so they rely on the defaults of TSchedule.
    TSchedule s;
    if (start != "now") {
        s.Start = TScheduleStart::Today;
        if (start.substr(0, kTomorrow.size()) == kTomorrow) {
            s.Start = TScheduleStart::Tomorrow;
            start.remove_prefix(kTomorrow.size());
        }
        const auto at = ParseClockTime(start);
        if (!at)
            return std::nullopt;
        s.StartAt = *at;
    }
    if (end.substr(0, 6) == "after:") {
        end.remove_prefix(6);
        const auto seconds = TakeNumber(end, 7);
        if (!seconds || !end.empty() || *seconds <= 0 || *seconds > kLongestDuration)
            return std::nullopt;
        s.Stop = TScheduleStop::After;
        s.StopAfterSeconds = *seconds;
    } else if (end.substr(0, 3) == "at:") {
        const auto at = ParseClockTime(end.substr(3));
        if (!at)
            return std::nullopt;
        s.Stop = TScheduleStop::At;
        s.StopAt = *at;
    } else if (end != "hand") {
        return std::nullopt;
    }
    return s;
}
