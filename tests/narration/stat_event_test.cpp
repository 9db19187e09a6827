// Stat event narration: the first touch and clears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorded_plugin.h"

namespace {

using quiplark_test::addressOf;
using quiplark_test::kStatEventFunction;
using quiplark_test::RecordedPlugin;
using Lines = std::vector<std::string>;

// Fires the stat event function with a PRI and a stat event address, then compares the console,
// the history and the recorded requests. Two names add a user message to the history and send it;
// the other names tried leave just a log line, and a null event stops before the name is logged.
// The constructor clears the output after starting the match, so the tests see the lines written
// by their own events.
class StatEvent : public ::testing::Test {
protected:
    StatEvent() {
        fixture.startMatch("Human", "Bot");
        fixture.hosted.clearOutput();
    }
    void statEvent(std::uintptr_t pri, const std::string& name) {
        fixture.runGameFunction(kStatEventFunction, {pri, addressOf(fixture.world().statEvent(name))});
    }
    RecordedPlugin fixture;
};

TEST_F(StatEvent, FirstTouchAndClearAreTheHumansWhoeverEarnedThem) {
    struct Case {
        const char* name;
        const char* logText;
        const char* content;
    };
    const Case cases[] = {
        {"FirstTouch", "First touch event triggered", "Your human opponent got the first touch on the ball on the face-off."},
        {"Clear", "The human player cleared the ball.", "Your human opponent just cleared the ball away from their goal."},
    };
    // Counts across both loops, since clearOutput leaves the recorded requests in place: 2 names
    // times 3 PRIs end at 6.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        // The PRI is never consulted: the bot's, the human's or none at all.
        for (std::uintptr_t pri : {addressOf(fixture.world().bot()), addressOf(fixture.world().human()), std::uintptr_t{0}}) {
            SCOPED_TRACE(c.name);
            fixture.hosted.clearOutput();
            statEvent(pri, c.name);
            EXPECT_EQ(fixture.hosted.console(), (Lines{std::string("Handling statEvent: ") + c.name, c.logText}));
            EXPECT_EQ(fixture.historyJson().back(), (nlohmann::json{{"content", c.content}, {"role", "user"}}));
            // The increment comes first, so the request just sent has index sent - 1 on the next
            // line.
            ASSERT_EQ(fixture.http.requests().size(), ++sent);
            EXPECT_EQ(fixture.sentMessages(sent - 1).back()["content"], c.content);
        }
    }
}

TEST_F(StatEvent, OtherNamesAreOnlyLogged) {
    const std::string before = fixture.history();
    // The match is exact: a different case, or the trailing space in "FirstTouch ", is enough to
    // miss it.
    for (const char* name : {"firsttouch", "FirstTouch ", "clear", "CLEAR", "Goal", ""}) {
        fixture.hosted.clearOutput();
        statEvent(addressOf(fixture.world().human()), name);
        EXPECT_EQ(fixture.hosted.console(), (Lines{std::string("Handling statEvent: ") + name}));
    }
    EXPECT_EQ(fixture.history(), before);
    EXPECT_TRUE(fixture.http.requests().empty());
}

TEST_F(StatEvent, AbsentStatEventIsLoggedAndDropped) {
    const std::string before = fixture.history();
    fixture.runGameFunction(kStatEventFunction, {addressOf(fixture.world().human()), 0});
    EXPECT_EQ(fixture.hosted.console(), (Lines{"Null stat event"}));
    EXPECT_EQ(fixture.history(), before);
    EXPECT_TRUE(fixture.http.requests().empty());
}

}  // namespace
