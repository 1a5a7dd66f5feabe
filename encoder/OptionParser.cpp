/*
 * Turns an option string into name and value pairs in two passes, words first and then pairs, and
 * quotes words the other way. Both parsers clear their result at the start and on failure, so a
 * caller sees either the whole list or none.
 */
#include "encoder/OptionParser.h"

namespace kav {

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

bool TokenizeOptions(const std::string &text, std::vector<std::string> &words, std::string &err)
{
    words.clear();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        // Blanks have been skipped, so a word starts here; a bare "" therefore gives an empty
        // word.
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(text[i]))) {
            if (text[i] == '\\') {
                size_t run = 0;
                while (i < n && text[i] == '\\') {
                    ++run;
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    // Three backslashes and a quote give one backslash and a literal quote; two
                    // give one backslash, and the quote then toggles quoting on the next pass.
                    word.append(run / 2, '\\');
                    if (run % 2) {
                        word.push_back('"');
                        ++i;
                    }
                    // An even run leaves the quote to act as a delimiter.
                } else {
                    word.append(run, '\\');
                }
                continue;
            }
            if (text[i] == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            word.push_back(text[i++]);
        }
        if (quoted) {
            err = "Unterminated quote in option string";
            words.clear();
            return false;
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool ParseOptionPairs(const std::string &text, TOptionList &out, std::string &err)
{
    out.clear();
    std::vector<std::string> words;
    if (!TokenizeOptions(text, words, err))
        return false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        // Rejects a lone "-" and an empty word as option names.
        if (w.size() < 2 || w[0] != '-') {
            err = "Unable to parse option value '" + w + "'";
            out.clear();
            return false;
        }
        if (i + 1 >= words.size()) {
            err = "Missing argument for option '" + w.substr(1) + "'.";
            out.clear();
            return false;
        }
        // The value is taken whatever it looks like, so "-strict -2" gives strict and -2.
        out.push_back({w.substr(1), words[i + 1]});
        ++i;
    }
    return true;
}

std::string QuoteOptionWord(const std::string &word)
{
    std::string q = "\"";
    size_t run = 0;
    for (char c : word) {
        // Backslashes are held back until the next character shows whether they precede a quote.
        if (c == '\\') {
            ++run;
            continue;
        }
        if (c == '"') {
            q.append(run * 2 + 1, '\\');
            q.push_back('"');
        } else {
            q.append(run, '\\');
            q.push_back(c);
        }
        run = 0;
    }
    q.append(run * 2, '\\');
    q.push_back('"');
    return q;
}

}  // namespace kav
