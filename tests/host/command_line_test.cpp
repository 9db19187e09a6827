// Splitting a console line into words as a shell does, and the words a
// plugin's command handler gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/console/command_line.h"
#include "standin/game/match_commands.h"
#include "tests/host/probe_plugin.h"

namespace quiplark_test {
namespace {

// Checks how standin::splitCommandLine turns one console line into words, from a table of lines
// with their expected words and from lines that standin::matchLine builds out of awkward names.
// The last test sends lines through a running host, where a registered notifier records the words
// its handler is given.
struct SplitCase {
    std::string line;
    std::vector<std::string> words;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << "[" << c.line << "]"; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, GivesTheShellsWords) { EXPECT_EQ(standin::splitCommandLine(GetParam().line), GetParam().words); }

// Inside quotes a backslash before a quote or another backslash is dropped, while the one before n
// stays, as does the one in path\to outside quotes. Quoted text joins what touches it, so ab"c d"e
// is one word.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"   \t ", {}}, SplitCase{"seed", {"seed"}},
                      SplitCase{"  SendMessage  hi   there ", {"SendMessage", "hi", "there"}},
                      SplitCase{"a\tb", {"a", "b"}},
                      SplitCase{"SendMessage \"hello there\" x", {"SendMessage", "hello there", "x"}},
                      SplitCase{"a \"\" b", {"a", "", "b"}}, SplitCase{"a \"\"", {"a", ""}},
                      SplitCase{"say \"she said \\\"go\\\"\"", {"say", "she said \"go\""}},
                      SplitCase{"\"back\\\\slash\"", {"back\\slash"}},
                      SplitCase{"\"keep \\n as is\"", {"keep \\n as is"}},
                      SplitCase{"path\\to", {"path\\to"}},
                      SplitCase{"ab\"c d\"e", {"abc de"}},
                      SplitCase{"\"never closed", {"never closed"}},
                      SplitCase{"line\r\n", {"line"}}));

// A match event's line, as a match script or recorded match makes it, splits
// back into the words it was made of, whatever a stat name holds.
TEST(MatchLineTest, SplitsBackIntoItsWords) {
    const standin::MatchCommand& stat = *standin::findMatchCommand("stat");
    // Each name has to come back as exactly one word: blanks and line ends must not split it, and
    // the empty name must not vanish, which would leave two words instead of three.
    for (const std::string name : {"Save", "Epic Save", "tab\there", "line\rbreak", "new\nline", "say \"hi\"", "back\\slash", ""}) {
        const std::vector<std::string> words = {"stat", name, "none"};
        EXPECT_EQ(standin::splitCommandLine(standin::matchLine(stat, {name, "none"})), words) << name;
    }
}

TEST(NotifierTest, HandlerGetsTheSplitLineNameFirst) {
    // Declared before the host so that it outlives the handler, which holds it by reference.
    std::vector<std::vector<std::string>> received;
    ProbeHost hosted(quietHostOptions(), [&](ProbePlugin& plugin) {
        plugin.cvarManager->registerNotifier(
            "Echo", [&](std::vector<std::string> arguments) { received.push_back(arguments); }, "", 0);
    });
    hosted.host->runLine("Echo");
    hosted.host->runLine("Echo \"two words\" \"\" three");
    // The empty quoted argument keeps its place, so "three" stays at index 3.
    const std::vector<std::vector<std::string>> expected = {{"Echo"}, {"Echo", "two words", "", "three"}};
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace quiplark_test
