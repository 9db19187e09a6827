// The "[match]" lines: each match host command that ran is told in words
// with the players' names, the score after a goal and the match time; a
// command that failed, or found no match, tells nothing.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/console/command_line.h"
#include "standin/game/match_commands.h"
#include "tests/host/probe_plugin.h"

namespace quiplark_test {
namespace {

using standin::ConsoleLine;

// The "[match]" texts the host recorded, without their times.
std::vector<std::string> toldEvents(standin::Host& host) {
    static const std::regex kTimed(R"((\d+:\d\d\.\d) (.*))");
    std::vector<std::string> told;
    for (const ConsoleLine& line : host.console().lines()) {
        if (line.kind != ConsoleLine::Kind::kMatch) continue;
        std::smatch parts;
        EXPECT_TRUE(std::regex_match(line.text, parts, kTimed)) << line.text;
        told.push_back(parts[2]);
    }
    return told;
}

struct EventCase {
    const char* line;
    const char* told;  // nullptr: no "[match]" line
};

std::ostream& operator<<(std::ostream& out, const EventCase& c) { return out << "'" << c.line << "'"; }

class MatchEventLineTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(MatchEventLineTest, EachEventInAMatchIsToldWithTheNamesOrNotAtAll) {
    ProbeHost hosted;
    hosted.host->runLine("match_start Ada Zephyr");
    hosted.host->runLine(GetParam().line);
    std::vector<std::string> expected = {"match starts: Ada against Zephyr"};
    if (GetParam().told) expected.push_back(GetParam().told);
    EXPECT_EQ(toldEvents(*hosted.host), expected);
}

// Every console line the host kept, its kind and sender with it; a match
// line without its time, which depends on how fast the game loop ran.
std::vector<std::string> keptLines(standin::Host& host) {
    static const std::regex kTime(R"(^\d+:\d\d\.\d )");
    std::vector<std::string> kept;
    for (const ConsoleLine& line : host.console().lines())
        kept.push_back(std::to_string(static_cast<int>(line.kind)) + " " + line.sender + ": " +
                       std::regex_replace(line.text, kTime, ""));
    return kept;
}

// A match script's player runs each event with its arguments, not its
// console line: the host tells and notes the same either way, in a match
// and outside one (where a player's event fails with its notice).
TEST_P(MatchEventLineTest, RunWithItsArgumentsItDoesWhatItsLineDoes) {
    const std::vector<std::string> words = standin::splitCommandLine(GetParam().line);
    const standin::MatchCommand* command = words.empty() ? nullptr : standin::findMatchCommand(words[0]);
    standin::MatchArguments arguments;
    try {
        if (!command) GTEST_SKIP() << "no match event";
        arguments = standin::matchArgumentsOf(*command, words);
    } catch (const std::invalid_argument&) {
        GTEST_SKIP() << "not a whole match event";
    }
    for (const bool inMatch : {true, false}) {
        SCOPED_TRACE(inMatch ? "in a match" : "outside a match");
        ProbeHost typed, run;
        if (inMatch) {
            typed.host->runLine("match_start Ada Zephyr");
            run.host->runMatchEvent(standin::MatchEvent::kMatchStart, {"Ada", "Zephyr"});
        }
        typed.host->runLine(GetParam().line);
        run.host->runMatchEvent(command->event, arguments);
        EXPECT_EQ(keptLines(*run.host), keptLines(*typed.host));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, MatchEventLineTest,
    ::testing::Values(EventCase{"goal human", "goal by Ada, 1 - 0"}, EventCase{"goal bot", "goal by Zephyr, 0 - 1"},
                      EventCase{"ticker Demolish bot human", "Zephyr demolishes Ada"},
                      EventCase{"ticker Demolish human", "Ada demolishes no one"},
                      EventCase{"stat FirstTouch bot", "first touch by Zephyr"},
                      EventCase{"ticker OwnGoal human", "own goal by Ada, 0 - 1"},
                      EventCase{"ticker OwnGoal bot", "own goal by Zephyr, 1 - 0"},
                      EventCase{"ticker OwnGoal none", "own goal by no player"},
                      EventCase{"stat OwnGoal human", "own goal by Ada"},
                      EventCase{"ticker Center human", "center by Ada"}, EventCase{"ticker Save bot", "save by Zephyr"},
                      EventCase{"stat Clear human", "clear by Ada"},
                      EventCase{"ticker Goal bot human", "goal by Zephyr on Ada, 0 - 0"},
                      EventCase{"ticker EpicSave human bot", "epic save by Ada on Zephyr"},
                      EventCase{"stat MVP", "mvp by no player"}, EventCase{"round_start", "round starts"},
                      EventCase{"match_end", "match ends: Ada 0 - 0 Zephyr"},
                      EventCase{"match_start Bea Xeno", "match starts: Bea against Xeno"},
                      // Failing commands, and lines that are no match events.
                      EventCase{"goal", nullptr}, EventCase{"goal nobody", nullptr},
                      EventCase{"ticker Save", nullptr}, EventCase{"stat Clear someone", nullptr},
                      EventCase{"match_end now", nullptr}, EventCase{"match_start A B C", nullptr},
                      EventCase{"frobnicate", nullptr}, EventCase{"help", nullptr}));

TEST(MatchEventsTest, WithoutAMatchNothingIsTold) {
    ProbeHost hosted;
    for (const char* line : {"goal human", "stat Clear", "ticker Save none", "round_start", "match_end"})
        hosted.host->runLine(line);
    EXPECT_EQ(toldEvents(*hosted.host), std::vector<std::string>{});
}

TEST(MatchEventsTest, GoalsCarryTheRunningScoreAndTheEndTheFinalOne) {
    ProbeHost hosted;
    for (const char* line : {"match_start Ada Zephyr", "goal human", "goal bot", "goal bot", "match_end", "goal bot"})
        hosted.host->runLine(line);
    const std::vector<std::string> expected = {"match starts: Ada against Zephyr", "goal by Ada, 1 - 0",
                                               "goal by Zephyr, 1 - 1", "goal by Zephyr, 1 - 2",
                                               "match ends: Ada 1 - 2 Zephyr"};
    EXPECT_EQ(toldEvents(*hosted.host), expected);
}

// An own goal is a point for the other side, in the score the window shows
// and the lines that follow; the game's stat event for it is no second point.
TEST(MatchEventsTest, AnOwnGoalScoresForTheOtherSide) {
    ProbeHost hosted;
    for (const char* line : {"match_start Ada Zephyr", "goal human", "ticker OwnGoal human", "stat OwnGoal human",
                             "ticker OwnGoal bot", "goal bot", "match_end"})
        hosted.host->runLine(line);
    const std::vector<std::string> expected = {"match starts: Ada against Zephyr", "goal by Ada, 1 - 0",
                                               "own goal by Ada, 1 - 1", "own goal by Ada",
                                               "own goal by Zephyr, 2 - 1", "goal by Zephyr, 2 - 2",
                                               "match ends: Ada 2 - 2 Zephyr"};
    EXPECT_EQ(toldEvents(*hosted.host), expected);
}

// What comes next, as the window shows it: the "[match]" line's words
// without the score the event will leave.
TEST(MatchEventsTest, AComingEventIsToldWithoutItsScore) {
    const standin::MatchSnapshot match{true, "Ada", "Zephyr", 1, 2};
    const struct {
        const char* line;
        const char* told;
    } cases[] = {
        {"goal human", "goal by Ada"},
        {"ticker OwnGoal bot", "own goal by Zephyr"},
        {"ticker Save human", "save by Ada"},
        {"ticker Demolish bot human", "Zephyr demolishes Ada"},
        {"stat FirstTouch bot", "first touch by Zephyr"},
        {"round_start", "round starts"},
        {"match_end", "match ends: Ada 1 - 2 Zephyr"},
        {"SendMessage hi", "SendMessage hi"},
        {"goal", "goal"},
    };
    for (const auto& c : cases) EXPECT_EQ(standin::describeComing(c.line, match), c.told) << c.line;
}

TEST(MatchEventsTest, MatchLinesStayOutOfTheConsoleAndTheChat) {
    ProbeHost hosted;
    hosted.host->runLine("match_start Ada Zephyr");
    hosted.host->runLine("goal human");
    EXPECT_EQ(hosted.host->console().consoleTexts(), std::vector<std::string>{});
    EXPECT_TRUE(hosted.host->console().chatLines().empty());
    EXPECT_EQ(standin::formatForOutput({ConsoleLine::Kind::kMatch, "", "0:06.0 goal by Ada, 1 - 0"}),
              "[match] 0:06.0 goal by Ada, 1 - 0\n");
}

// Tenths of a second in "M:SS.s ...".
int tenthsOf(const std::string& timed) {
    std::smatch parts;
    static const std::regex kTime(R"((\d+):(\d\d)\.(\d) .*)");
    if (!std::regex_match(timed, parts, kTime)) return -1;
    return (std::stoi(parts[1]) * 60 + std::stoi(parts[2])) * 10 + std::stoi(parts[3]);
}

TEST(MatchEventsTest, TheTimeCountsTheGameFramesSinceTheMatchStarted) {
    ProbeHost hosted;
    standin::Host& host = *hosted.host;
    host.runLine("match_start Ada Zephyr");
    const int perSecond = host.loop().framesPerSecond();
    host.loop().waitFrames(static_cast<std::uint64_t>(perSecond) * 3 / 10);
    const std::uint64_t earliest = host.loop().frames() - host.matchStartFrame();
    host.runLine("round_start");
    const std::uint64_t latest = host.loop().frames() - host.matchStartFrame();

    std::vector<std::string> timed;
    for (const ConsoleLine& line : host.console().lines())
        if (line.kind == ConsoleLine::Kind::kMatch) timed.push_back(line.text);
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0], "0:00.0 match starts: Ada against Zephyr");
    EXPECT_GE(tenthsOf(timed[1]), static_cast<int>(earliest * 10 / perSecond)) << timed[1];
    EXPECT_LE(tenthsOf(timed[1]), static_cast<int>(latest * 10 / perSecond)) << timed[1];
    EXPECT_GE(tenthsOf(timed[1]), 3) << timed[1];
}

TEST(MatchEventsTest, MatchTimesAreMinutesSecondsAndTenths) {
    const struct {
        std::uint64_t frames;
        int perSecond;
        const char* time;
    } cases[] = {{0, 120, "0:00.0"},     {11, 120, "0:00.0"},   {12, 120, "0:00.1"},    {720, 120, "0:06.0"},
                 {7199, 120, "0:59.9"},  {7200, 120, "1:00.0"}, {74520, 120, "10:21.0"}, {90, 60, "0:01.5"}};
    for (const auto& c : cases) EXPECT_EQ(standin::formatMatchTime(c.frames, c.perSecond), c.time) << c.frames;
}

}  // namespace
}  // namespace quiplark_test
