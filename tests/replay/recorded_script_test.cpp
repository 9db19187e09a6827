// The step from a recorded match to its match script, on small made files:
// who is the bot, own goals, a score that does not add up, names in UTF-16,
// the frame clock, round starts, and the matches that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/replay/recorded_match.h"
#include "standin/replay/recorded_script.h"
#include "standin/script/script_reader.h"
#include "standin/script/script_writer.h"
#include "tests/replay/replay_builder.h"
#include "tests/replay/script_events.h"

namespace quiplark_test {
namespace {

using standin::replay::readRecordedMatch;
using standin::replay::scriptFromRecording;

// The match the tests below start from, changing a part of it where they need to: Ada on team 0
// scores once, Zephyr on team 1 makes one save. The keyframes stay at MadeMatch's own two, so a
// frame's match time is its number / 30: the save at frame 240 is 8 s in. NumFrames 601 makes
// frame 600 the last one, so the match ends at 20 s.
MadeMatch adaAgainstZephyr() {
    MadeMatch match;
    match.players = {{text("Ada"), 0, false}, {text("Zephyr"), 1, false}};
    match.goals = {{150, text("Ada"), 0}};
    // Of these three marks only the save becomes an event. The goal is already played from the
    // goals list, and the User mark is passed over.
    match.tickMarks = {{"Team0Goal", 105}, {"User", 200}, {"Team1Save", 240}};
    match.moreProperties = intProperty("Team0Score", 1) + intProperty("NumFrames", 601);
    return match;
}

// Goes through the file's bytes, so each call covers the reader and the conversion together. A
// failure at either step is reported with its error and an empty script comes back: gtest's
// ASSERT_ macros cannot be used in a function that returns a value. Tests that index the events
// therefore check their number first.
standin::replay::RecordedScript recorded(const MadeMatch& made, const std::string& bot = "") {
    const auto match = readRecordedMatch(madeFile(made));
    EXPECT_TRUE(match) << match.error();
    if (!match) return {};
    const auto script = scriptFromRecording(*match, bot);
    EXPECT_TRUE(script) << script.error();
    return script ? *script : standin::replay::RecordedScript{};
}

std::vector<std::string> events(const MadeMatch& made, const std::string& bot = "") {
    return scriptEvents(recorded(made, bot).script);
}

// For matches that readRecordedMatch itself turns down; scriptFromRecording is not reached.
std::string refusal(const MadeMatch& made) {
    const auto match = readRecordedMatch(madeFile(made));
    EXPECT_FALSE(match);
    return match.error();
}

// Also fixes the order at equal times: the round starts 3 s after the goal, at 5 + 3 = 8 s, which
// is the very moment of the save, and it has to come first.
TEST(RecordedScript, GoalsSavesRoundStartAndEndAtTheirMatchTimes) {
    // Keyframes 2 s at frame 0, 12 s at frame 300: frame 150 is 5 s into the match.
    EXPECT_EQ(events(adaAgainstZephyr()),
              (std::vector<std::string>{"Ada against Zephyr (the bot)", "5000 goal by Ada, 1 - 0", "8000 round starts",
                                        "8000 save by Zephyr", "20000 match ends: Ada 1 - 0 Zephyr"}));
}

// --print-script writes the script in memory as JSON, one entry a line and
// without the arguments left at their fallback; that text reads back as the
// very script that is played.
TEST(RecordedScript, WrittenAsOneEntryALineAndReadBackAsPlayed) {
    const standin::MatchScript script = recorded(adaAgainstZephyr()).script;
    const std::string text = standin::matchScriptText(script);
    EXPECT_EQ(text,
              "{ \"players\": {\"human\":\"Ada\",\"bot\":\"Zephyr\"},\n"
              "  \"entries\": [\n"
              "    {\"at_ms\":5000,\"event\":\"goal\",\"player\":\"human\"},\n"
              "    {\"at_ms\":8000,\"event\":\"round_start\"},\n"
              "    {\"at_ms\":8000,\"event\":\"ticker\",\"name\":\"Save\",\"receiver\":\"bot\"},\n"
              "    {\"at_ms\":20000,\"event\":\"match_end\"} ] }\n");
    // Arguments missing from the text must come back as the same fallbacks, or the comparison with
    // the script in memory fails.
    const auto read = standin::parseMatchScript(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, script);
}

// The sources are tried in order: a player marked as the game's own bot, then the opponent of
// PlayerName, then the opponent of PrimaryPlayerTeam, then team 1's player. A name given by the
// caller beats them all, even the mark. In the second case the two properties disagree (Zephyr is
// on team 1, the property says 0), which shows that PlayerName wins.
TEST(RecordedScript, WhoIsTheBot) {
    struct Case {
        const char* what;
        std::vector<MadePlayer> players;
        std::string moreProperties;
        std::string chosen;
        const char* bot;
    };
    // The case for team 1 lists Zephyr first, so it would fail if the choice went by place in the
    // list and not by team.
    const std::vector<Case> cases = {
        {"the game's computer player, whoever recorded", {{text("Ada"), 0, true}, {text("Zephyr"), 1, false}},
         strProperty("PlayerName", "Zephyr"), "", "Ada"},
        {"the opponent of PlayerName", {{text("Ada"), 0, false}, {text("Zephyr"), 1, false}},
         strProperty("PlayerName", "Zephyr") + intProperty("PrimaryPlayerTeam", 0), "", "Ada"},
        {"the opponent of PrimaryPlayerTeam", {{text("Ada"), 0, false}, {text("Zephyr"), 1, false}},
         intProperty("PrimaryPlayerTeam", 1), "", "Ada"},
        {"PlayerName no player: PrimaryPlayerTeam", {{text("Ada"), 0, false}, {text("Zephyr"), 1, false}},
         strProperty("PlayerName", "Spectator") + intProperty("PrimaryPlayerTeam", 1), "", "Ada"},
        {"else team 1's player", {{text("Zephyr"), 1, false}, {text("Ada"), 0, false}}, "", "", "Zephyr"},
        {"--bot chooses", {{text("Ada"), 0, true}, {text("Zephyr"), 1, false}}, "", "Zephyr", "Zephyr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeMatch made = adaAgainstZephyr();
        made.players = c.players;
        // Replaces the fixture's properties instead of adding to them, so a case holds just the
        // hints it names.
        made.moreProperties = c.moreProperties;
        EXPECT_EQ(recorded(made, c.chosen).script.botName, c.bot);
    }
}

// The file itself is sound and reads well; the name is checked only in the conversion, since the
// reader is not told of it.
TEST(RecordedScript, BotThatIsNoPlayerIsRefusedWithTheTwoNames) {
    const auto match = readRecordedMatch(madeFile(adaAgainstZephyr()));
    ASSERT_TRUE(match) << match.error();
    const auto script = scriptFromRecording(*match, "Zed");
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error(), "--bot Zed is not a player of this match; its players are Ada and Zephyr");
}

TEST(RecordedScript, OwnGoalIsTheOwnGoalTickerForTheScorer) {
    MadeMatch made = adaAgainstZephyr();
    // Ada is on team 0 but the goal is credited to team 1. That difference is all that marks an
    // own goal in the recording.
    made.goals = {{150, text("Ada"), 1}};
    made.moreProperties = intProperty("Team1Score", 1);
    const auto lines = events(made);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "5000 own goal by Ada");
    EXPECT_EQ(lines[2], "8000 round starts");
    // The credited team gets the point, so the goals give 0 - 1, the same as Team1Score 1 with no
    // Team0Score, and there is nothing to note.
    EXPECT_EQ(recorded(made).scoreNote, "");
}

TEST(RecordedScript, ScoreThatDoesNotAddUpIsNotedAndEveryGoalKept) {
    MadeMatch made = adaAgainstZephyr();
    // Frame 450 is 150 frames past the last keyframe: 12 + 5 = 17 s, less the 2 s of frame 0,
    // gives the 15000 expected below.
    made.goals = {{150, text("Ada"), 0}, {450, text("Zephyr"), 1}};
    made.moreProperties = intProperty("Team1Score", 1);  // as after a score reset: Team0Score absent
    EXPECT_EQ(recorded(made).scoreNote,
              "the goals add up to 1 - 1 (blue - orange), the final score is 0 - 1; every goal is played");
    const auto lines = events(made);
    EXPECT_EQ(lines.back(), "15000 match ends: Ada 1 - 1 Zephyr");  // no NumFrames: the last goal
}

// The wide name is three UTF-16 units, written with the length -4 (its NUL counts too). Player and
// scorer must decode to the same text, or the goal would be refused as a stranger's.
TEST(RecordedScript, Utf16NamesBecomeUtf8AndStillMatchTheirGoals) {
    MadeMatch made = adaAgainstZephyr();
    made.players = {{text("Ada"), 0, false}, {wideText(u"\u30E6\u30AD\u00E9"), 1, true}};
    made.goals = {{150, wideText(u"\u30E6\u30AD\u00E9"), 1}};
    made.moreProperties = intProperty("Team1Score", 1);
    const auto lines = events(made);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Ada against \u30E6\u30AD\u00E9 (the bot)");
    EXPECT_EQ(lines[1], "5000 goal by \u30E6\u30AD\u00E9, 0 - 1");
}

// Between two keyframes time runs evenly from one to the other; before the first and after the
// last it runs at 30 frames a second. The uneven keyframes tell the two rules apart: at the first
// pair's pace of 6 s in 100 frames, frame 0 would be at 3.2 s and not at 4 s.
TEST(RecordedScript, FrameClockInterpolatesBetweenKeyframesFromFrameZero) {
    MadeMatch made = adaAgainstZephyr();
    made.moreProperties = intProperty("Team0Score", 3) + intProperty("NumFrames", 231);
    // Frame 0 is before the first keyframe: 30 frames a second back from 5 s, so 4 s.
    made.keyframes = {{5.0f, 30}, {11.0f, 130}, {31.0f, 200}};
    made.goals = {{80, text("Ada"), 0}, {165, text("Ada"), 0}, {215, text("Ada"), 0}};
    // The fixture's marks have frames chosen for its own keyframes; without them only goals, round
    // starts and the end are left to check.
    made.tickMarks = {};
    EXPECT_EQ(events(made), (std::vector<std::string>{
                                "Ada against Zephyr (the bot)",
                                "4000 goal by Ada, 1 - 0",   // halfway from 5 s to 11 s: 8 s, less 4 s
                                "7000 round starts",
                                "17000 goal by Ada, 2 - 0",  // halfway from 11 s to 31 s: 21 s
                                "20000 round starts",
                                "27500 goal by Ada, 3 - 0",  // 15 frames past the last keyframe: 31.5 s
                                "28000 match ends: Ada 3 - 0 Zephyr"}));  // frame 230, 32 s; no kick-off after the last goal
}

// The usual 3 s pause would start the round at 8 s, after the save at 180 / 30 = 6 s. The start is
// brought forward to the save's time; the save is not put off.
TEST(RecordedScript, RoundStartComesBeforeAPlaySoonAfterTheGoal) {
    MadeMatch made = adaAgainstZephyr();
    made.tickMarks = {{"Team1Save", 180}};  // 1 s after the goal
    const auto lines = events(made);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "6000 round starts");
    EXPECT_EQ(lines[3], "6000 save by Zephyr");
}

TEST(RecordedScript, MatchesThatCannotBePlayedAreRefused) {
    struct Case {
        const char* what;
        MadeMatch made;
        const char* error;
    };
    std::vector<Case> cases;
    // Each change is made to a fresh copy of the fixture, so a case has one fault and none carries
    // over to the next. The parameter is auto because every lambda passed in has a type of its
    // own.
    auto add = [&cases](const char* what, auto change, const char* error) {
        MadeMatch made = adaAgainstZephyr();
        change(made);
        cases.push_back({what, made, error});
    };
    // A mark is left in on purpose: it has a frame and a description but is no save, so it does
    // not make the match playable.
    add("nothing happens", [](MadeMatch& m) {
            m.goals.clear();
            m.tickMarks = {{"User", 10}};
        },
        "nothing to play: the match has no goal and no save");
    add("three players", [](MadeMatch& m) { m.players.push_back({text("Kai"), 1, false}); },
        "not a one-against-one: the match is between 3 players, not 2");
    add("one player", [](MadeMatch& m) { m.players.pop_back(); },
        "not a one-against-one: the match is between 1 player, not 2");
    add("one team", [](MadeMatch& m) { m.players[1].team = 0; }, "both players are on team 0");
    // Goals point to their scorer by name alone, so two players with one name could not be told
    // apart.
    add("one name", [](MadeMatch& m) { m.players[1].nameText = text("Ada"); }, "both players are named Ada");
    // A length of 0 with no bytes after it, not even the NUL; text() of an empty string would
    // write length 1 and a NUL.
    add("no name", [](MadeMatch& m) { m.players[1].nameText = i32(0); }, "player 2's Name is empty");
    add("team 2", [](MadeMatch& m) { m.players[1].team = 2; }, "player 2's Team is 2, not team 0 or 1");
    add("a stranger scores", [](MadeMatch& m) { m.goals[0].scorerText = text("Kai"); },
        "goal 1's scorer \"Kai\" is not one of the players");
    // The value would read as 1, but the property's type is checked and the text is not converted.
    add("a score of the wrong type", [](MadeMatch& m) { m.moreProperties = strProperty("Team0Score", "1"); },
        "property Team0Score has the type StrProperty, not IntProperty");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.made), c.error);
    }
}

}  // namespace
}  // namespace quiplark_test
