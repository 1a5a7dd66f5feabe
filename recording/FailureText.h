// What the user reads when a device or the engine fails, in the language of
// the windows, made from the engine's codes (AVERROR values); the engine's
// own sentence goes to the log only.
#pragma once

#include <string>

// The part of a recording that failed.
enum class TFailedPart {
    Screen,      // the screen could not be read
    Camera,      // the camera would not open
    SoundInput,  // the sound input would not open
    OutputFile,  // the recording's file could not be made
    Start,       // the engine would not start
};

// A short reason for code: "没有权限", "磁盘空间不足", ...; the code itself
// for a code without a text of its own.
std::string FailureReason(int code);

// The message for a recording that did not start: the part that failed
// (named: the device's list entry or the file's path), and the reason.
std::string StartFailureText(TFailedPart part, int code, const std::string &name);

// The reason a running recording ended by itself, for "录制已意外结束：%1".
std::string EndReasonText(int code);
