// The engine's view of the FFmpeg log: lines still go to the usual output,
// and the error lines an input logs while it opens are kept, so that the
// reason a device refused its options reaches LastErrMsg word for word.
#pragma once

#include <string>

namespace kav {

// Routes the FFmpeg log through the engine. Main thread, at start-up (done
// by the library check); a program that installs a log callback of its own
// afterwards keeps its own.
void InstallEngineLogHook();

// Collects the error lines logged on the constructing thread while it
// exists. One collector per thread at a time; not shared between threads.
class TErrorCollector {
public:
    TErrorCollector();
    ~TErrorCollector();
    TErrorCollector(const TErrorCollector &) = delete;
    TErrorCollector &operator=(const TErrorCollector &) = delete;

    // The collected lines, joined by newlines, without their prefixes.
    const std::string &Text() const { return text_; }
    void Add(const std::string &line);

private:
    TErrorCollector *outer_;
    std::string text_;
};

}  // namespace kav
