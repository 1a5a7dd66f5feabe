// Option strings in the ffmpeg command-line syntax: "-name value" pairs.
#pragma once

#include <string>
#include <vector>

namespace kav {

struct TOption {
    std::string name;   // without the leading '-', e.g. "c:v"
    std::string value;
};
using TOptionList = std::vector<TOption>;

// Splits text into words at blanks (space, tab, CR, LF). A double quote
// starts or ends a quoted part, in which blanks belong to the word. Quoting
// follows the usual Windows command-line rule, which keeps path and filter
// backslashes untouched: backslashes are literal unless they come before a
// double quote; then 2n backslashes give n backslashes and the quote acts as a
// delimiter, and 2n+1 give n backslashes and a literal quote.
// An unterminated quoted part is an error. Thread-safe (pure function).
bool TokenizeOptions(const std::string &text, std::vector<std::string> &words, std::string &err);

// Tokenizes and pairs the words: every option is "-name" followed by its
// value. Fails with an ffmpeg-style message ("Missing argument for option
// 'x'.", "Unable to parse option value 'x'" ...). Thread-safe.
bool ParseOptionPairs(const std::string &text, TOptionList &out, std::string &err);

// Quotes one word so that TokenizeOptions gives it back unchanged.
std::string QuoteOptionWord(const std::string &word);

}  // namespace kav
