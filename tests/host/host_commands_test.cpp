// The host's own commands: help, and clear messages for bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin/game/match_commands.h"
#include "tests/host/probe_plugin.h"

namespace quiplark_test {
namespace {

// Sends command lines to a host with a probe plugin and checks where the answers go: complaints to
// standard error, help to the console. The result of runLine tells whether input goes on, so a bad
// line gives true and quit gives false. A BadLine pairs a faulty line with part of its message,
// and BadArgumentsTest tries each pair on a fresh ProbeHost. The last test instead holds the match
// command table against the README.
struct BadLine {
    std::string line;
    std::string message;  // part of what standard error must say
};

// googletest prints a failing parameter with this; without it the struct would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const BadLine& c) { return out << "[" << c.line << "]"; }

class BadArgumentsTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadArgumentsTest, GiveAClearMessageOnStandardError) {
    ProbeHost hosted;

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(hosted.host->runLine(GetParam().line));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // rfind from position 0 looks at the start alone, so 0 means that the text begins with the
    // prefix.
    EXPECT_EQ(errors.rfind("quiplark-host: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(GetParam().message), std::string::npos) << errors;
    // One newline means one message: no second complaint and no longer help text after it.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(hosted.host->console().lines().empty()) << "console lines are for the plugin's and the host's output";
    hosted.host->runLine("help");
    EXPECT_FALSE(hosted.host->console().lines().empty()) << "the host still runs lines";
}

// Rows cover missing, surplus and malformed arguments. For wait, 2147483648 is one past the
// largest signed 32-bit number and the 20-digit value does not fit in 64 bits either, so both must
// be refused and not wrapped into some other wait. Messages are matched in part, so a row may stop
// after the command's name.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadArgumentsTest,
    ::testing::Values(BadLine{"match_start a b c", "usage: match_start [HUMAN [BOT]]"},
                      BadLine{"match_end now", "usage: match_end"},
                      BadLine{"round_start 2", "usage: round_start"},
                      BadLine{"ticker", "usage: ticker NAME RECEIVER [VICTIM] (RECEIVER, VICTIM: human, bot or none)"},
                      BadLine{"ticker Demolish alien human", "PLAYER must be human, bot or none, not alien"},
                      BadLine{"ticker Demolish bot human extra", "usage: ticker"},
                      BadLine{"stat", "usage: stat NAME [PLAYER] (PLAYER: human, bot or none)"},
                      BadLine{"stat Save bot human", "usage: stat"},
                      BadLine{"goal", "usage: goal human|bot"},
                      BadLine{"goal none", "usage: goal human|bot"},
                      BadLine{"goal humans", "usage: goal human|bot"},
                      BadLine{"wait", "usage: wait MS"},
                      BadLine{"wait -5", "usage: wait MS"},
                      BadLine{"wait soon", "usage: wait MS"},
                      BadLine{"wait 2147483648", "usage: wait MS"},
                      BadLine{"wait 99999999999999999999", "usage: wait MS"},
                      BadLine{"no_such_thing 1 2", "unknown command or variable: no_such_thing"}));

TEST(HostCommandsTest, EventsNeedAMatch) {
    ProbeHost hosted;
    // The lines are well formed and no match_start comes first, so the refusal has to come from
    // the missing match, not from the arguments.
    for (const char* line : {"goal human", "ticker Demolish bot human", "stat Save bot"}) {
        ::testing::internal::CaptureStderr();
        hosted.host->runLine(line);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("no match is being played"), std::string::npos) << line << ": " << errors;
    }
}

TEST(HostCommandsTest, HelpListsHostAndPluginCommands) {
    ProbeHost hosted(quietHostOptions(), [](ProbePlugin& plugin) {
        plugin.cvarManager->registerNotifier("ProbeCommand", [](std::vector<std::string>) {}, "", 0);
        plugin.cvarManager->registerCvar("probe_value", "1");
    });
    hosted.host->runLine("help");
    std::string listing;
    // Joined into one text so that a name is found whichever line holds it.
    for (const std::string& line : hosted.host->console().consoleTexts()) listing += line + "\n";
    for (const char* expected : {"quit", "wait MS", "help", "match_start [HUMAN [BOT]]", "match_end", "ProbeCommand",
                                 "probe_value"})
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << " missing from\n" << listing;
}

// help: the host's commands in a fixed order, one line each with its
// arguments, then the plugin's commands and the variables with their
// descriptions and values.
TEST(HostCommandsTest, HelpListsCommandsInOrderThenPluginCommandsThenVariables) {
    // ProbeCommand is registered before Bare, and the variables in the order value, text, long;
    // the expected list has both groups sorted by name.
    ProbeHost hosted(quietHostOptions(), [](ProbePlugin& plugin) {
        plugin.cvarManager->registerNotifier("ProbeCommand", [](std::vector<std::string>) {}, "probes the host", 0);
        // An empty description leaves the name alone, with no colon after it.
        plugin.cvarManager->registerNotifier("Bare", [](std::vector<std::string>) {}, "", 0);
        plugin.cvarManager->registerCvar("probe_value", "1", "a value to probe");
        // The line break and three spaces come out as one space, which keeps the entry on one
        // line; a value with a space in it is shown in quotes.
        plugin.cvarManager->registerCvar("probe_text", "two\n   words");
        // 70 characters are too many for the listing: the first 60 are shown, then three dots.
        plugin.cvarManager->registerCvar("probe_long", std::string(70, 'x'), "a long one");
    });
    hosted.host->runLine("help");
    const std::vector<std::string> expected = {
        "Host commands:",
        "  quit: stops the host at once",
        "  wait MS: lets the game run MS milliseconds before the next line is read",
        "  help: lists the commands and the variables",
        "  match_start [HUMAN [BOT]]: starts a one-against-one match (default names Player and Bot) and its first round",
        "  match_end: ends the match",
        "  round_start: starts a round (kick-off)",
        "  goal human|bot: the human or the bot scores",
        "  ticker NAME RECEIVER [VICTIM]: the stat ticker shows event NAME (RECEIVER, VICTIM: human, bot or none; "
        "VICTIM none when left out)",
        "  stat NAME [PLAYER]: stat event NAME happens to PLAYER (human, bot or none, the default)",
        "Plugin commands:",
        "  Bare",
        "  ProbeCommand: probes the host",
        "Variables (NAME prints the value, NAME VALUE stores it):",
        "  probe_long = " + std::string(60, 'x') + "...: a long one",
        "  probe_text = \"two words\"",
        "  probe_value = 1: a value to probe",
    };
    EXPECT_EQ(hosted.host->console().consoleTexts(), expected);
}

TEST(HostCommandsTest, QuitEndsTheInputAndWaitDoesNot) {
    ProbeHost hosted;
    EXPECT_FALSE(hosted.host->runLine("quit"));
    // Spaces around the name do not count, so this is quit as well.
    EXPECT_FALSE(hosted.host->runLine("  quit  "));
    EXPECT_TRUE(hosted.host->runLine("wait 1"));
    EXPECT_TRUE(hosted.host->runLine(""));
}

// The README's grammar of the match commands is the table's: each command's
// synopsis, as help shows it, is written there in backquotes.
TEST(MatchCommandTableTest, TheReadmeGivesEachCommandAsHelpDoes) {
    std::ifstream in(std::string(QUIPLARK_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in) << "README.md not found";
    std::stringstream readme;
    readme << in.rdbuf();
    for (const standin::MatchCommand& command : standin::matchCommands()) {
        const std::string help = command.help;
        // Cuts at the first colon: "match_end: ends the match" gives "match_end". A help text
        // without a colon would be used whole, since find then returns npos.
        const std::string synopsis = help.substr(0, help.find(':'));
        // The backquotes are part of the search, so a synopsis that is merely the start of a
        // longer one in the README does not count.
        EXPECT_NE(readme.str().find("`" + synopsis + "`"), std::string::npos) << synopsis;
    }
}

}  // namespace
}  // namespace quiplark_test
