// One input of a task: a libavformat input, or a format of the additional
// list driven through its callbacks.
#pragma once

#include <string>

#include "encoder/AvPtr.h"
#include "encoder/InputFormat.h"
#include "encoder/TaskStatus.h"

namespace kav {

struct TInput {
    AVFormatContext *ctx = nullptr;
    const TInputFormat *custom = nullptr;
    bool customHeaderRead = false;
    // Only the public part (name, long name, flags, option class) is set, so
    // that messages of the device carry its name.
    AVInputFormat customFormat{};
    double rateHint = 0;  // the -r of the input options, 0 when absent
    std::string name;
    TInput() = default;
    TInput(const TInput &) = delete;
    TInput &operator=(const TInput &) = delete;
    ~TInput() { Close(); }
    // Opens name with the option text; on failure nothing stays open.
    TStatus Open(const std::string &name, const std::string &options);
    int Read(AVPacket *pkt);
    // A device input (a camera, a sound input): it records in real time and
    // its stamps go on through a pause of the task. The program's own
    // capture device is none: it leaves paused time out itself.
    bool Live() const;
    // Closes the input: the format's close callback runs here. Safe to call
    // twice and on a half-open input.
    void Close();
};

}  // namespace kav
