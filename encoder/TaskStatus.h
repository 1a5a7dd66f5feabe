// The result of one step of the engine: 0 or more on success, else a
// negative FFmpeg error code with the sentence that says what failed (empty
// when the code says it all).
#pragma once

#include <string>
#include <utility>

namespace kav {

struct TStatus {
    int code = 0;
    std::string message;

    TStatus() = default;
    // A bare code: success when not negative.
    TStatus(int c) : code(c) {}  // NOLINT: a code converts on purpose
    TStatus(int c, std::string text) : code(c), message(std::move(text)) {}

    bool Ok() const { return code >= 0; }
    bool Failed() const { return code < 0; }
    // The message, or what `what` gives for the bare code.
    template <typename F> std::string TextOr(F what) const { return message.empty() ? what(code) : message; }
};

}  // namespace kav
