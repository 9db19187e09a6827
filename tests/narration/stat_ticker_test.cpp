// Stat ticker narration: who earned the stat, the sentence told to the bot,
// and the handle tests that stop the handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorded_plugin.h"

namespace {

using quiplark_test::addressOf;
using quiplark_test::kTickerFunction;
using quiplark_test::RecordedPlugin;
using Lines = std::vector<std::string>;

// Fires the ticker function with the addresses of a receiver, a victim and a stat event, and
// checks what reaches the console, the history and the recorded requests. The receiver decides
// which side the sentence is told from. An absent receiver or stat event stops the handler before
// the name is logged; an absent controller, controller PRI, demolition victim or second team stops
// it after. A stop adds no message and sends nothing, while an unknown name adds nothing but still
// sends.
class StatTicker : public ::testing::Test {
protected:
    StatTicker() {
        fixture.startMatch("Human", "Bot");
        human = addressOf(fixture.world().human());
        bot = addressOf(fixture.world().bot());
        fixture.hosted.clearOutput();
    }

    // Goes with ticker(): the address is passed as a plain integer, the form the game function's
    // arguments take, so 0 can stand for an absent object.
    std::uintptr_t event(const std::string& name) { return addressOf(fixture.world().statEvent(name)); }

    void ticker(std::uintptr_t receiver, std::uintptr_t victim, std::uintptr_t statEvent) {
        fixture.runGameFunction(kTickerFunction, {receiver, victim, statEvent});
    }

    // Team 0's score is printed as the human's and team 1's as the AI's, whichever side earned the
    // goal.
    void setScore(int team0, int team1) {
        fixture.hosted.onGameThread([&] {
            fixture.world().team(0)->score = team0;
            fixture.world().team(1)->score = team1;
        });
    }

    // Nothing added, nothing sent, and exactly these console lines.
    void expectStopped(const std::string& historyBefore, const Lines& console) {
        EXPECT_EQ(fixture.history(), historyBefore);
        // The requests are counted from the start of the test, so this holds only in a test that
        // has sent nothing before.
        EXPECT_TRUE(fixture.http.requests().empty());
        EXPECT_EQ(fixture.hosted.console(), console);
    }

    RecordedPlugin fixture;
    std::uintptr_t human = 0;
    std::uintptr_t bot = 0;
};

TEST_F(StatTicker, GoalsCarryTheScoreSentenceOnTheSameLine) {
    struct Case {
        bool byHuman;
        int team0, team1;
        const char* content;
    };
    const Case cases[] = {
        {true, 2, 1, "Your human opponent just scored a goal against you! The score is now: Human 2 - AI 1"},
        {false, 0, 3, "You just scored a goal against the human player! The score is now: Human 0 - AI 3"},
        {false, -5, 12345, "You just scored a goal against the human player! The score is now: Human -5 - AI 12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        setScore(c.team0, c.team1);
        fixture.hosted.clearOutput();
        // The victim is the other side. With {false, 0, 3} the bot is the receiver, so the text
        // begins "You just scored" and ends "Human 0 - AI 3".
        ticker(c.byHuman ? human : bot, c.byHuman ? bot : human, event("Goal"));
        EXPECT_EQ(fixture.historyJson().back(), (nlohmann::json{{"content", c.content}, {"role", "user"}}));
        EXPECT_EQ(fixture.sentMessages(fixture.http.requests().size() - 1).back()["content"], c.content);
        EXPECT_EQ(fixture.hosted.console(), (Lines{"handling StatTickerMessage", "statEvent name is: Goal"}));
    }
    EXPECT_EQ(fixture.http.requests().size(), std::size(cases));
}

TEST_F(StatTicker, EachKindIsToldFromTheSideThatEarnedIt) {
    struct Case {
        const char* event;
        const char* byHuman;
        const char* byBot;
    };
    const Case cases[] = {
        {"Demolish", "Your human opponent demolished your car! You will now respawn.",
         "You just demolished the human player's car! The human player will respawn."},
        {"OwnGoal", "Your human opponent scored on their own goal by accident.", "You scored a goal in your own goal."},
        {"Center", "The human opponent just centered the ball on your goal.",
         "You just centered the ball near your human opponent's goal."},
        {"Save", "The human opponent just saved the ball from going in their goal.",
         "You just saved the ball from going in your goal."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Each name is fired twice with the roles swapped, so 4 names give 8 messages and 8
        // requests.
        ticker(human, bot, event(c.event));
        EXPECT_EQ(fixture.historyJson().back()["content"], c.byHuman);
        ticker(bot, human, event(c.event));
        EXPECT_EQ(fixture.historyJson().back()["content"], c.byBot);
    }
    EXPECT_EQ(fixture.http.requests().size(), 2 * std::size(cases));
}

TEST_F(StatTicker, UnknownNamesAddNothingButStillSend) {
    const std::string before = fixture.history();
    // Each of the 7 names leaves the history as it was yet sends a request, 7 in all, so a request
    // does not prove that a message was added.
    for (const char* name : {"goal", "Goal ", "GOAL", " Save", "demolish", "Shot", ""}) {
        SCOPED_TRACE(name);
        fixture.hosted.clearOutput();
        ticker(human, bot, event(name));
        EXPECT_EQ(fixture.history(), before);
        EXPECT_EQ(fixture.hosted.console(), (Lines{"handling StatTickerMessage", std::string("statEvent name is: ") + name}));
    }
    EXPECT_EQ(fixture.http.requests().size(), 7u);
}

TEST_F(StatTicker, DemolitionOfAnAbsentVictimIsDropped) {
    const std::string before = fixture.history();
    ticker(bot, 0, event("Demolish"));
    expectStopped(before, {"handling StatTickerMessage", "statEvent name is: Demolish", "Null victim PRI"});
}

TEST_F(StatTicker, OtherKindsIgnoreTheVictim) {
    for (const char* name : {"Goal", "OwnGoal", "Center", "Save"}) {
        const std::size_t before = fixture.historyJson().size();
        // Victim 0 stops a demolition, but here each name still adds one message.
        ticker(human, 0, event(name));
        EXPECT_EQ(fixture.historyJson().size(), before + 1) << name;
    }
    EXPECT_EQ(fixture.http.requests().size(), 4u);
}

TEST_F(StatTicker, InvalidReceiverWritesExactlyTwoLines) {
    const std::string before = fixture.history();
    // 0x1000 is not null but belongs to no live object. It must be turned away with the same line
    // as 0, so a check for zero alone would not pass.
    for (std::uintptr_t receiver : {std::uintptr_t{0}, std::uintptr_t{0x1000}}) {
        fixture.hosted.clearOutput();
        ticker(receiver, bot, event("Goal"));
        expectStopped(before, {"handling StatTickerMessage", "Null reciever PRI"});
    }
}

TEST_F(StatTicker, AbsentStatEventStopsWhereTheNameIsRead) {
    const std::string before = fixture.history();
    ticker(human, bot, 0);
    expectStopped(before, {"handling StatTickerMessage", "Null stat event"});
}

TEST_F(StatTicker, NoLocalControllerGivesThreeLines) {
    // The address is taken while the match still runs. The history is copied after endMatch, so
    // that the comparison covers the ticker's effect alone.
    const std::uintptr_t save = event("Save");
    fixture.hosted.onGameThread([&] { fixture.world().endMatch(); });
    const std::string before = fixture.history();
    // With the match gone only the stat events are live; one stands in as
    // a receiver that is a live object.
    ticker(save, 0, save);
    expectStopped(before, {"handling StatTickerMessage", "statEvent name is: Save", "Null controller"});
}

TEST_F(StatTicker, ControllerWithoutPriGivesThreeLines) {
    fixture.hosted.onGameThread([&] { fixture.world().controller()->pri = nullptr; });
    const std::string before = fixture.history();
    ticker(human, bot, event("Save"));
    expectStopped(before, {"handling StatTickerMessage", "statEvent name is: Save", "Null player PRI"});
}

TEST_F(StatTicker, FewerThanTwoTeamsStopsBeforeTheScore) {
    // A goal is used because its sentence reads both scores; with one team left the whole message
    // is dropped, not just its score part.
    fixture.hosted.onGameThread([&] { fixture.world().gameEvent()->teams.pop_back(); });
    const std::string before = fixture.history();
    ticker(human, bot, event("Goal"));
    expectStopped(before, {"handling StatTickerMessage", "statEvent name is: Goal", "Fewer than two teams"});
}

TEST_F(StatTicker, IdentityIsTheAddressNotTheName) {
    // Both players are now called "Human", so a comparison by name would take the bot for the
    // human and give the other sentence.
    fixture.hosted.onGameThread([&] { fixture.world().bot()->playerName = "Human"; });
    ticker(bot, human, event("Center"));
    EXPECT_EQ(fixture.historyJson().back()["content"], "You just centered the ball near your human opponent's goal.");
}

}  // namespace
