// The options of a timed recording's start at a moment, as a user types
// them: "--start-at HH:MM:SS", with "tomorrow" when the moment falls on the
// next day (a test run just before midnight).
#pragma once

#include <ctime>
#include <string>
#include <vector>

inline std::vector<std::string> StartAtArgs(time_t at)
{
    const time_t now = std::time(nullptr);
    struct tm when {
    }, today{};
    localtime_r(&at, &when);
    localtime_r(&now, &today);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &when);
    if (when.tm_yday != today.tm_yday)
        return {"--start-at", "tomorrow", text};
    return {"--start-at", text};
}
