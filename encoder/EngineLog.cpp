/*
 * Hooks the FFmpeg log so that error lines also reach the collector of the thread that logs them,
 * before the default callback prints them. Lines logged on other threads are not collected.
 */
#include "encoder/EngineLog.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace kav {
namespace {

thread_local TErrorCollector *t_collector = nullptr;

void LogHook(void *avcl, int level, const char *fmt, va_list vl)
{
    // Lower levels are more severe, so fatal and panic lines are kept too.
    if (t_collector && level <= AV_LOG_ERROR) {
        va_list copy;
        // Formatting uses up the argument list, and the default callback still needs vl.
        va_copy(copy, vl);
        char line[1024];
        int printPrefix = 0;  // the text alone, without "[name @ 0x...]"
        av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
        va_end(copy);
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (!text.empty())
            t_collector->Add(text);
    }
    av_log_default_callback(avcl, level, fmt, vl);
}

}  // namespace

void InstallEngineLogHook()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(LogHook); });
}

TErrorCollector::TErrorCollector() : outer_(t_collector)
{
    // Collectors nest: the innermost gets the lines, and its destructor restores the outer one, so
    // they must end in reverse order.
    t_collector = this;
}

TErrorCollector::~TErrorCollector()
{
    t_collector = outer_;
}

void TErrorCollector::Add(const std::string &line)
{
    if (!text_.empty())
        text_ += '\n';
    text_ += line;
}

}  // namespace kav
