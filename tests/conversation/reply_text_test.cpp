// Cleaning and wrapping of reply text: the cases that decide what the player
// reads in the chat box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation/reply_text.h"
#include "tests/support/hosted_plugin.h"

namespace {

using quiplark_test::HostedPlugin;
using namespace std::string_literals;

// Checks two pure text steps against tables: cleanReply, which drops non-ASCII characters, quotes
// and end markers and then trims, and wrapForChat, which splits text into chat lines at word
// boundaries. cleanReply also logs its text before the trim, so its test needs a hosted console,
// while wrapForChat runs without one.
struct CleanCase {
    const char* what;
    std::string input;
    std::string cleaned;
    std::string resultLine;  // logged by stripEndTokens, before trimming
};

// Non-ASCII characters and quotes go before markers are sought, so </"s> becomes a marker and is
// removed. A lead byte takes its announced length with it, whatever follows: 0xC3 swallows the
// "<", leaving "/s>". Removing the marker inside "<</s>/s>" forms a new one, which stays because
// the search goes on from the point of removal and does not look back.
const CleanCase kCleanCases[] = {
    {"empty text", "", "", "Result: "},
    {"quotes around", "\"Nice save!\"", "Nice save!", "Result: Nice save!"},
    {"marker then line feed", " Great shot!</s>\n", "Great shot!", "Result:  Great shot!\n"},
    {"two- and four-byte characters", "caf\xC3\xA9 \xF0\x9F\x98\x80 ok", "caf  ok", "Result: caf  ok"},
    {"lead byte swallows the marker's <", "\xC3</s>", "/s>", "Result: /s>"},
    {"marker formed before the resume point", "<</s>/s>", "</s>", "Result: </s>"},
    {"two markers in a row", "</s></s>", "", "Result: "},
    {"marker broken by a quote", "</\"s>", "", "Result: "},
    {"marker broken by a blank", "</ s>", "</ s>", "Result: </ s>"},
    {"only trim-set blanks", " \n\r\t\t \n", "", "Result:  \n\r\t\t \n"},
    {"vertical tab and form feed are not trimmed", "\vhi\f", "\vhi\f", "Result: \vhi\f"},
    {"three-byte lead swallows two ASCII bytes", "\xE0" "abc", "c", "Result: c"},
    {"0xF8 announces four bytes", "\xF8" "abcd", "d", "Result: d"},
    {"stray continuation byte alone", "\x80" "a\xBF" "b", "ab", "Result: ab"},
    {"announced length past the end", "ok\xE2\x82", "ok", "Result: ok"},
    {"zero byte is ASCII", "a\0b"s, "a\0b"s, "Result: a\0b"s},
    {"single quotes and backslashes stay", "it's a \\ test", "it's a \\ test", "Result: it's a \\ test"},
};

TEST(CleanReply, GivesAsciiTextAndLogsOneResultLine) {
    HostedPlugin hosted;  // the console that logLine writes to
    for (const CleanCase& c : kCleanCases) {
        SCOPED_TRACE(c.what);
        hosted.clearOutput();
        EXPECT_EQ(cleanReply(c.input), c.cleaned);
        EXPECT_EQ(hosted.console(), std::vector<std::string>{c.resultLine});
    }
}

struct WrapCase {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
};

// 57 + 1 + 58 = 116 characters, so " xyz" makes exactly 120 and " wxyz" 121.
const std::string k116 = std::string(57, 'a') + " " + std::string(58, 'b');

// The joining blank counts: 60 + 1 + 60 is 121 and splits, 59 + 1 + 59 is 119 and fits. Text
// without words still gives one empty line, never an empty list, and a word over 120 gets a longer
// line of its own.
const WrapCase kWrapCases[] = {
    {"empty text", "", {""}},
    {"only separators", " \t\n\v\f\r", {""}},
    {"runs of separators collapse", " a  b\tc\n", {"a b c"}},
    {"exactly 120 fits", k116 + " xyz", {k116 + " xyz"}},
    {"121 does not", k116 + " wxyz", {k116, "wxyz"}},
    {"a long word stands alone", "hi " + std::string(130, 'w') + " yo", {"hi", std::string(130, 'w'), "yo"}},
    {"a 121-character word is not split", std::string(121, 'x'), {std::string(121, 'x')}},
    {"words of 60 never share", std::string(60, 'a') + " " + std::string(60, 'b') + " " + std::string(60, 'c'),
     {std::string(60, 'a'), std::string(60, 'b'), std::string(60, 'c')}},
    {"words of 59 pair up", std::string(59, 'a') + " " + std::string(59, 'b') + " " + std::string(59, 'c'),
     {std::string(59, 'a') + " " + std::string(59, 'b'), std::string(59, 'c')}},
};

TEST(WrapForChat, SplitsAtWordsIntoLinesOfAtMost120) {
    for (const WrapCase& c : kWrapCases) EXPECT_EQ(wrapForChat(c.text), c.lines) << c.what;
}

}  // namespace
