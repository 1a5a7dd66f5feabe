/*
 * Checks how an option string is cut into words, how a word is quoted so that it survives the
 * cutting, and how words pair up into names and values. A table gives the exact words expected for
 * blanks, quotes and backslashes, and a round trip ties the quoting to the tokenizer. Pairs build
 * on the same word form: the name loses its dash, and a name without a value is an error.
 */
#include <gtest/gtest.h>

#include "encoder/OptionParser.h"

using kav::ParseOptionPairs;
using kav::QuoteOptionWord;
using kav::TokenizeOptions;

namespace {

struct TTokenCase {
    const char *text;
    std::vector<std::string> words;
};

TEST(Tokenizer, SplitsQuotesAndBackslashes)
{
    const TTokenCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" -c:v  libx264\t-b:v 500k ", {"-c:v", "libx264", "-b:v", "500k"}},
        // A quoted part keeps its blanks; the quotes go.
        {"-vf \"movie=a b [w]; [in] [w] overlay [out]\"", {"-vf", "movie=a b [w]; [in] [w] overlay [out]"}},
        // Backslashes not before a quote stay as they are (filter escapes).
        {"-vf \"movie=D\\\\:/m/logo.png\"", {"-vf", "movie=D\\\\:/m/logo.png"}},
        {"a\\b", {"a\\b"}},
        // \" is a literal quote, \\" a backslash and a delimiter.
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"\"end\\\\\" next", {"end\\", "next"}},
        // Quotes may join parts of one word.
        {"ab\"c d\"e", {"abc de"}},
        {"\"\"", {""}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words;
        std::string err;
        ASSERT_TRUE(TokenizeOptions(c.text, words, err)) << c.text;
        EXPECT_EQ(words, c.words) << c.text;
    }
}

TEST(Tokenizer, UnterminatedQuoteFails)
{
    std::vector<std::string> words;
    std::string err;
    EXPECT_FALSE(TokenizeOptions("-vf \"movie=x", words, err));
    EXPECT_FALSE(err.empty());
    // The -vf before the open quote was a complete word, yet a failure leaves no partial list.
    EXPECT_TRUE(words.empty());
}

TEST(Tokenizer, QuotedWordsComeBackUnchanged)
{
    // Words that break under naive quoting: a trailing backslash would escape the closing quote,
    // and an empty word would vanish between the blanks. The -x and -y around each one show that
    // it neither splits nor swallows its neighbour.
    const std::string words[] = {"plain", "a b", "quote\"in", "trailing\\", "two\\\\", "\\\"", "x\\\\\"y", ""};
    for (const auto &w : words) {
        std::vector<std::string> out;
        std::string err;
        ASSERT_TRUE(TokenizeOptions("-x " + QuoteOptionWord(w) + " -y", out, err)) << w;
        ASSERT_EQ(out.size(), 3u) << w;
        EXPECT_EQ(out[1], w);
    }
}

TEST(OptionPairs, PairsAndErrors)
{
    kav::TOptionList opts;
    std::string err;
    ASSERT_TRUE(ParseOptionPairs(" -c:v mpeg4 -b:v 1000k", opts, err));
    ASSERT_EQ(opts.size(), 2u);
    EXPECT_EQ(opts[0].name, "c:v");
    EXPECT_EQ(opts[0].value, "mpeg4");
    EXPECT_EQ(opts[1].name, "b:v");

    EXPECT_FALSE(ParseOptionPairs("-c:v mpeg4 -b:v", opts, err));
    EXPECT_EQ(err, "Missing argument for option 'b:v'.");
    // opts still held the two pairs of the first call, so this also shows that a failed parse
    // clears old results.
    EXPECT_TRUE(opts.empty());

    EXPECT_FALSE(ParseOptionPairs("mpeg4", opts, err));
    EXPECT_NE(err.find("'mpeg4'"), std::string::npos);
}

}  // namespace
