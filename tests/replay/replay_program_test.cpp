// quiplark-host with a recorded match: --match tells it from a script by its
// content, --print-script writes exactly what is played, --speed keeps the
// match clock, and every bad file is one line on standard error, status 2,
// with nothing played and nothing loaded or saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "completion_server.h"
#include "tests/replay/replay_builder.h"
#include "tests/replay/replay_files.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/programs.h"
#include "tests/support/temp_folder.h"

namespace quiplark_test {
namespace {

// Exit status, standard output and standard error come back apart, which lets the tests check that
// nothing leaks from one stream into the other.
ProgramResult host(const std::vector<std::string>& arguments) { return runProgram(builtHostPath(), arguments, ""); }

// The "[match]" lines' texts, without their times.
std::vector<std::string> matchTexts(const std::string& out) {
    // Only whole lines of the form "[match] 0:05.0 text" count; the host's other output is
    // dropped. Leaving out the times lets two runs be compared even when their lines fall a little
    // apart.
    std::vector<std::string> texts;
    const std::regex line("\\[match\\] [0-9]+:[0-9]{2}\\.[0-9] (.*)");
    // The parts point into the line being looked at, so the text is copied into the result before
    // the loop moves on.
    for (const std::string& text : linesOf(out))
        if (std::smatch parts; std::regex_match(text, parts, line)) texts.push_back(parts[1]);
    return texts;
}

// gtest builds a new fixture for each test, so each has its own server and folder. The server must
// be running before play(), which hands its address to the host.
class PlayedMatch : public ::testing::Test {
protected:
    void SetUp() override { server_.start(); }
    void TearDown() override { server_.stop(); }

    // Recordings and scripts go through the same options, so two runs differ only in the file and
    // the speed, and a difference in output comes from one of those.
    ProgramResult play(const std::string& match, const std::string& speed) {
        return host({"--no-config", "--server", server_.url(), "--match", match, "--speed", speed, "--idle-wait", "10000"});
    }

    CompletionServer server_;
    TempFolder folder_;
};

TEST_F(PlayedMatch, RecordedMatchPlaysAsItsPrintedScript) {
    SKIP_WITHOUT_REPLAYS();
    // Printing needs no server: the host is given none here, and play() is used only for the two
    // runs that follow.
    const ProgramResult printed = host({"--no-config", "--match", replayPath(kForfeitDuel), "--print-script"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    // Silence here also means the recording's goals add up to its final score, since a mismatch
    // would put a note on this stream.
    EXPECT_EQ(printed.err, "");
    writeFile(folder_.file("printed.json"), printed.out);

    // 100 is the highest speed the host takes, which keeps two runs of a whole match short.
    const ProgramResult recorded = play(replayPath(kForfeitDuel), "100");
    const ProgramResult scripted = play(folder_.file("printed.json"), "100");
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    ASSERT_EQ(scripted.status, 0) << scripted.err;
    // There is no round start between the fourth goal and the end.
    const std::vector<std::string> expected = {
        "match starts: OSIDE_SMURF against Adamboi04", "goal by OSIDE_SMURF, 1 - 0", "round starts",
        "save by OSIDE_SMURF", "goal by OSIDE_SMURF, 2 - 0", "round starts", "goal by OSIDE_SMURF, 3 - 0",
        "round starts", "goal by OSIDE_SMURF, 4 - 0", "match ends: OSIDE_SMURF 4 - 0 Adamboi04"};
    // Both runs are held against the fixed list and not only against each other, so a fault common
    // to both would still show.
    EXPECT_EQ(matchTexts(recorded.out), expected);
    EXPECT_EQ(matchTexts(scripted.out), expected);
}

// Ten times faster, an entry at 2 s still happens at 0:02 of the match clock.
TEST_F(PlayedMatch, SpeedKeepsTheMatchClock) {
    writeFile(folder_.file("m.json"), R"({ "entries": [ { "at_ms": 2000, "event": "round_start" } ] })");
    const ProgramResult result = play(folder_.file("m.json"), "10");
    ASSERT_EQ(result.status, 0) << result.err;
    std::smatch time;
    // At ten times the speed the entry comes after about 0.2 s of real time. A host that printed
    // real time would show 0:00.2, which this pattern still matches, and the lower bound below
    // then fails.
    ASSERT_TRUE(std::regex_search(result.out, time, std::regex("\\[match\\] 0:0([0-9]\\.[0-9]) round starts"))) << result.out;
    EXPECT_GE(std::stod(time[1]), 2.0);
    // Half a second of match time is only 50 ms of real time at this speed.
    EXPECT_LT(std::stod(time[1]), 2.5);  // a busy machine may run the line a few frames late
}

TEST(RecordedMatchProgram, PrintScriptOfAScriptIsTheScript) {
    TempFolder folder;
    // The spacing differs from what matchScriptText writes (it puts no space after a colon), so a
    // script that was parsed and written anew would fail the comparison below.
    const std::string script = "{ \"players\": { \"bot\": \"Zephyr\" },\n  \"entries\": [] }\n";
    writeFile(folder.file("m.json"), script);
    const ProgramResult result = host({"--no-config", "--match", folder.file("m.json"), "--print-script"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, script);
}

TEST(RecordedMatchProgram, ScoreThatDoesNotAddUpIsOneLineOnStandardError) {
    TempFolder folder;
    MadeMatch made;
    made.players = {{text("Ada"), 0, false}, {text("Zephyr"), 1, false}};
    // Two goals for team 0 against a Team0Score of 1. Such a mismatch is a note and not a refusal,
    // so the status stays 0 and the script is still printed.
    made.goals = {{150, text("Ada"), 0}, {200, text("Ada"), 0}};
    made.moreProperties = intProperty("Team0Score", 1);
    writeFile(folder.file("reset.replay"), madeFile(made));
    const ProgramResult result = host({"--no-config", "--match", folder.file("reset.replay"), "--print-script"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "quiplark-host: recorded match " + folder.file("reset.replay") +
                              ": the goals add up to 2 - 0 (blue - orange), the final score is 1 - 0; every goal is played\n");
    // The note goes to standard error alone, which leaves standard output as a script that can be
    // saved and played.
    EXPECT_NE(result.out.find("\"entries\""), std::string::npos);
}

// Each bad file: one line naming it, what is wrong and what to do in a
// player's words, then the reader's fault with its byte figures in brackets;
// status 2, nothing on standard output, and the configuration never written
// (nothing loaded).
TEST(RecordedMatchProgram, BadFilesAreRefusedBeforeAnythingLoads) {
    SKIP_WITHOUT_REPLAYS();
    TempFolder folder;
    const std::string duel = replayBytes(kForfeitDuel);
    // The header's size is the file's first number, lowest byte first. Two bytes are read here,
    // enough for a header below 65536 bytes.
    const std::size_t header = static_cast<unsigned char>(duel[0]) | static_cast<std::size_t>(static_cast<unsigned char>(duel[1])) << 8;
    struct Case {
        const char* name;
        std::string bytes;
        // Options added after --match for this case only.
        std::vector<std::string> more;
        std::string words;  // what the player reads first
        std::string fault;  // the start of the reader's fault, in brackets after it; empty: none
    };
    const std::string copyAgain = "copy it again from the game's Demos folder (Documents\\My Games\\Rocket League\\TAGame\\Demos\\)";
    // The explicit 9 keeps the NUL in the searched text: eight letters and their end. The text's
    // length is the 4 bytes just before it.
    const std::size_t lengthAt = duel.find(std::string("TeamSize\0", 9)) - 4;
    std::string headerFlip = duel, bodyFlip = duel, hugeText = duel;
    // Size and checksum take the first 8 bytes, so this lands in the middle of the header's data.
    // One changed bit is enough, and the flipped files are not resealed, so the checksum is what
    // catches them.
    headerFlip[8 + header / 2] ^= 1;
    bodyFlip[duel.size() / 2] ^= 1;
    // 0x7FFFFFF0 is the 2147483632 in the expected fault. This file is resealed in the table
    // below; otherwise the checksum would be refused first and the length never looked at.
    hugeText.replace(lengthAt, 4, i32(0x7FFFFFF0));
    const std::string damaged = "the file is damaged or was changed after the game saved it; " + copyAgain;
    const std::vector<Case> cases = {
        {"header-flip.replay", headerFlip, {}, damaged, "the header's checksum does not match (damaged or edited): "},
        {"body-flip.replay", bodyFlip, {}, damaged, "the body's checksum does not match (damaged or edited): "},
        {"cut.replay", duel.substr(0, duel.size() / 3), {},
         "the file is incomplete: it ends before the match does (the game may still have been writing it, or the copy "
         "broke off); " + copyAgain + ", once the game has saved it",
         "cut short: the body should be "},
        {"huge-text.replay", resealed(hugeText), {},
         "the file cannot be read as a recorded match (it may be damaged, or saved by a game version the playground "
         "does not know); " + copyAgain + ", or choose another recording",
         "a property's name at byte " + std::to_string(lengthAt) + " says 2147483632 bytes, past the end of the header"},
        {"doubles.replay", replayBytes(kDoubles), {},
         "this match is between 4 players (two against two); the bot speaks in one-against-one matches only, so "
         "choose the recording of a duel (1v1)",
         "not a one-against-one: the match is between 4 players, not 2"},
        {"notareplay.replay", "just some notes\n", {},
         "this is not a recorded match: a recorded match is a .replay file the game saves in its Demos folder "
         "(Documents\\My Games\\Rocket League\\TAGame\\Demos\\); choose one of those",
         ""},
        // A program renamed: its first bytes hold no game type, so it is no recording cut short.
        {"library.replay", "MZ\x90" + std::string(3, '\0') + std::string(200, 'x'), {},
         "this is not a recorded match: a recorded match is a .replay file the game saves in its Demos folder "
         "(Documents\\My Games\\Rocket League\\TAGame\\Demos\\); choose one of those",
         "not a recorded match: no game type in its first 64 bytes"},
        {"duel.replay", duel, {"--bot", "Zed"}, "--bot Zed is not a player of this match; its players are OSIDE_SMURF and Adamboi04", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        writeFile(path, c.bytes);
        // Here the host is given a configuration path where no file exists, in place of
        // --no-config: if the file is still absent afterwards, the host stopped before it could
        // write one.
        std::vector<std::string> arguments = {"--config", folder.file("host.cfg"), "--match", path};
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const ProgramResult result = host(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        const std::string start = "quiplark-host: recorded match " + path + ": " + c.words;
        // With no fault in brackets the line must match to the last character. Otherwise only its
        // start and its closing bracket are checked, because the byte figures in between depend on
        // the file.
        if (c.fault.empty()) {
            EXPECT_EQ(result.err, start + "\n");
        } else {
            // rfind with position 0 can only match at the very start, so this is a test for a
            // prefix.
            EXPECT_EQ(result.err.rfind(start + " (" + c.fault, 0), 0u) << result.err;
            EXPECT_EQ(result.err.substr(result.err.size() - 2), ")\n") << result.err;
        }
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file("host.cfg")));
    }
}

// A recorded match's own goal is a point for the other side in the score
// the host keeps and tells.
TEST_F(PlayedMatch, RecordedOwnGoalScoresForTheOtherSide) {
    MadeMatch made;
    made.players = {{text("Ada"), 0, false}, {text("Zephyr"), 1, false}};
    // Ada plays for team 0; the first goal is credited to team 1 and the second to her own side.
    // Frames 150 and 300 are 5 s and 10 s in, far enough apart for a round start between them,
    // which is why the second goal is at index 3 below.
    made.goals = {{150, text("Ada"), 1}, {300, text("Ada"), 0}};
    made.moreProperties = intProperty("Team0Score", 1) + intProperty("Team1Score", 1);
    writeFile(folder_.file("own-goal.replay"), madeFile(made));
    const ProgramResult result = play(folder_.file("own-goal.replay"), "100");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> texts = matchTexts(result.out);
    ASSERT_GE(texts.size(), 4u) << result.out;
    // The script's own-goal entry carries no score; the 0 - 1 comes from the host's own count, and
    // the later 1 - 1 shows that the count is carried on.
    EXPECT_EQ(texts[1], "own goal by Ada, 0 - 1");
    EXPECT_EQ(texts[3], "goal by Ada, 1 - 1");
    EXPECT_EQ(texts.back(), "match ends: Ada 1 - 1 Zephyr");
}

TEST(RecordedMatchProgram, OptionsAreChecked) {
    TempFolder folder;
    // The file has to exist and hold a script: the last case is refused for its content, once the
    // host has seen that it is no recording.
    writeFile(folder.file("m.json"), R"({ "entries": [] })");
    // Ends the errors about the options themselves. The last case goes without it, as there the
    // options are well formed but do not suit the file.
    const std::string hint = "; try 'quiplark-host --help'\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The speeds try a value below the range, one just past its top (100.5 against 100), a word,
    // and a negative number, which must be taken as the value of --speed and not as another
    // option.
    const std::vector<Case> cases = {
        {{"--speed", "0"}, "quiplark-host: --speed needs a number from 0.1 to 100, not 0" + hint},
        {{"--speed", "100.5"}, "quiplark-host: --speed needs a number from 0.1 to 100, not 100.5" + hint},
        {{"--speed", "fast"}, "quiplark-host: --speed needs a number from 0.1 to 100, not fast" + hint},
        {{"--speed", "-2"}, "quiplark-host: --speed needs a number from 0.1 to 100, not -2" + hint},
        {{"--print-script"}, "quiplark-host: --print-script needs --match FILE" + hint},
        {{"--bot", "Ada"}, "quiplark-host: --bot needs --match FILE" + hint},
        {{"--match", folder.file("m.json"), "--bot", "Ada"},
         "quiplark-host: --bot chooses the bot of a recorded match; the match script " + folder.file("m.json") + " names its own\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--no-config"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = host(arguments);
        EXPECT_EQ(result.status, 2) << c.error;
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
}  // namespace quiplark_test
