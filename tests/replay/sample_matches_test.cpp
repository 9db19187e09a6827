// The four real recorded matches: each one's whole list of events, as its
// header and tick marks give them (players, bot, goals with their scorers
// and the running score, saves, final score), at the match times of its
// keyframes, compared exactly; and the two-against-two match refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/replay/recorded_match.h"
#include "standin/replay/recorded_script.h"
#include "standin/script/script_reader.h"
#include "standin/script/script_writer.h"
#include "tests/replay/replay_files.h"
#include "tests/replay/script_events.h"

namespace quiplark_test {
namespace {

using standin::replay::readRecordedMatch;
using standin::replay::scriptFromRecording;

struct Sample {
    const char* file;
    std::vector<std::string> events;
};

// The times were worked out apart from the reader, from each file's keyframes.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> table = {
        {kBotMatch,  // offline against the game's computer player Scout, recorded by colonelpanic8
         {"colonelpanic8 against Scout (the bot)",
          "75838 goal by colonelpanic8, 1 - 0", "78838 round starts",
          "152172 goal by colonelpanic8, 2 - 0", "155172 round starts",
          "171880 goal by colonelpanic8, 3 - 0", "174880 round starts",
          "199252 goal by colonelpanic8, 4 - 0", "202252 round starts",
          "227682 goal by colonelpanic8, 5 - 0", "230682 round starts",
          "247704 goal by colonelpanic8, 6 - 0", "250704 round starts",
          "340357 goal by colonelpanic8, 7 - 0", "343357 round starts",
          "379171 match ends: colonelpanic8 7 - 0 Scout"}},
        {kPrivateDuel,  // recorded by strangy, so IcedSpace is the bot; the last goal ends the recording
         {"strangy against IcedSpace (the bot)",
          "15700 goal by strangy, 1 - 0", "18700 round starts",
          "64675 save by strangy",
          "110024 goal by strangy, 2 - 0", "113024 round starts",
          "127780 save by strangy",
          "138035 goal by strangy, 3 - 0", "141035 round starts",
          "167812 goal by strangy, 4 - 0", "170812 round starts",
          "188488 save by IcedSpace",
          "205135 goal by strangy, 5 - 0", "208135 round starts",
          "232643 goal by IcedSpace, 5 - 1", "235643 round starts",
          "280598 goal by strangy, 6 - 1", "283598 round starts",
          "295461 goal by strangy, 7 - 1", "298461 round starts",
          "317109 goal by IcedSpace, 7 - 2", "320109 round starts",
          "337441 goal by strangy, 8 - 2", "340441 round starts",
          "350691 goal by strangy, 9 - 2", "353691 round starts",
          "404845 save by IcedSpace",
          "413765 goal by strangy, 10 - 2",
          "416677 match ends: strangy 10 - 2 IcedSpace"}},
        {kForfeitDuel,  // no PlayerName: PrimaryPlayerTeam 1 recorded it, so Adamboi04 is the bot; ended by forfeit
         {"OSIDE_SMURF against Adamboi04 (the bot)",
          "37228 goal by OSIDE_SMURF, 1 - 0", "40228 round starts",
          "49117 save by OSIDE_SMURF",
          "61123 goal by OSIDE_SMURF, 2 - 0", "64123 round starts",
          "74552 goal by OSIDE_SMURF, 3 - 0", "77552 round starts",
          "109414 goal by OSIDE_SMURF, 4 - 0",
          "111680 match ends: OSIDE_SMURF 4 - 0 Adamboi04"}},
    };
    return table;
}

standin::MatchScript playedScript(const std::string& file, const std::string& bot = "") {
    const auto match = readRecordedMatch(replayBytes(file));
    EXPECT_TRUE(match.ok()) << match.error();
    if (!match) return {};
    const auto recorded = scriptFromRecording(*match, bot);
    EXPECT_TRUE(recorded.ok()) << recorded.error();
    if (!recorded) return {};
    EXPECT_EQ(recorded->scoreNote, "") << "the goals add up to the file's score";
    // What --print-script writes reads back as the script played.
    const auto reread = standin::parseMatchScript(standin::matchScriptText(recorded->script));
    EXPECT_TRUE(reread) << reread.error();
    if (reread) {
        EXPECT_EQ(*reread, recorded->script);
    }
    return recorded->script;
}

TEST(SampleMatches, EachIsPlayedAsItsHeaderAndKeyframesTellIt) {
    SKIP_WITHOUT_REPLAYS();
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.file);
        EXPECT_EQ(scriptEvents(playedScript(sample.file)), sample.events);
    }
}

TEST(SampleMatches, ReaderGivesThePlayersAsTheFileHasThem) {
    SKIP_WITHOUT_REPLAYS();
    const auto match = readRecordedMatch(replayBytes(kBotMatch));
    ASSERT_TRUE(match) << match.error();
    EXPECT_EQ(match->players[0].name, "colonelpanic8");
    EXPECT_FALSE(match->players[0].gameBot);
    EXPECT_EQ(match->players[1].name, "Scout");
    EXPECT_TRUE(match->players[1].gameBot);
    EXPECT_EQ(match->finalScore, (std::array<int, 2>{7, 0}));
    EXPECT_EQ(match->recordedBy, "colonelpanic8");
    EXPECT_EQ(match->keyframes.size(), 40u);
    EXPECT_EQ(match->frameCount, 11229);
}

TEST(SampleMatches, BotCanBeChosenByName) {
    SKIP_WITHOUT_REPLAYS();
    const standin::MatchScript script = playedScript(kPrivateDuel, "strangy");
    EXPECT_EQ(script.humanName, "IcedSpace");
    EXPECT_EQ(script.botName, "strangy");
    EXPECT_EQ(scriptEvents(script).back(), "416677 match ends: IcedSpace 2 - 10 strangy");
}

TEST(SampleMatches, TwoAgainstTwoIsRefusedWithItsPlayerCount) {
    SKIP_WITHOUT_REPLAYS();
    const auto match = readRecordedMatch(replayBytes(kDoubles));
    ASSERT_FALSE(match);
    EXPECT_EQ(match.error(), "not a one-against-one: the match is between 4 players, not 2");
}

}  // namespace
}  // namespace quiplark_test
