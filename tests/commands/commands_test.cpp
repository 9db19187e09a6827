// The five console commands, typed as the player types them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/recorded_plugin.h"

namespace {

using quiplark_test::RecordedPlugin;
using Chat = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Types each command through runLine and checks the places where its effects can show: console,
// chat, stored history and HTTP requests. The fixture starts a match and then clears the output,
// so a test sees just what its own lines caused. Expected texts begin with a blank because one is
// put before each argument, and a command without arguments gives an empty text.
class Commands : public ::testing::Test {
protected:
    Commands() {
        fixture.startMatch("Human", "Bot");
        fixture.hosted.clearOutput();
    }
    std::string lastHistoryContent() { return fixture.historyJson().back()["content"].get<std::string>(); }
    RecordedPlugin fixture;
};

TEST_F(Commands, SendMessageSpeaksAsTheHumanAndAsksForAReply) {
    struct Case {
        const char* line;
        const char* joined;
    };
    const Case cases[] = {
        {"SendMessage hello there", " hello there"},
        {"SendMessage", ""},
        {"SendMessage {} {0} {:>9}", " {} {0} {:>9}"},  // never a format of its own
        {"SendMessage \"\" x", "  x"},                  // an empty argument gives two spaces
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fixture.hosted.clearOutput();
        fixture.hosted.runLine(c.line);
        const std::string content = std::string("Your opponent said: ") + c.joined;
        EXPECT_EQ(fixture.hosted.console(), Lines{c.joined});
        EXPECT_EQ(fixture.hosted.chat(), (Chat{{"Human", c.joined}}));
        EXPECT_EQ(fixture.historyJson().back(), (nlohmann::json{{"content", content}, {"role", "user"}}));
        // Requests pile up over the cases, so the count grows by one per line and sent - 1 is the
        // newest. The ASSERT guards that index.
        ASSERT_EQ(fixture.http.requests().size(), ++sent);
        EXPECT_EQ(fixture.sentMessages(sent - 1).back()["content"], content);
    }
}

TEST_F(Commands, SendMessageOutsideAMatchStillPrintsAndRecords) {
    // Ending the match leaves the human's name in force: the chat line below still goes out under
    // it, but no request follows.
    fixture.hosted.onGameThread([&] { fixture.world().endMatch(); });
    fixture.hosted.runLine("SendMessage anyone?");
    EXPECT_EQ(fixture.hosted.chat(), (Chat{{"Human", " anyone?"}}));
    EXPECT_EQ(lastHistoryContent(), "Your opponent said:  anyone?");
    EXPECT_TRUE(fixture.http.requests().empty());
}

TEST_F(Commands, SendAiAndSendMeOnlyPrint) {
    const std::string before = fixture.history();
    fixture.hosted.runLine("SendAI gg");
    // Runs of blanks and the trailing one vanish when the line is split: the arguments are wp and
    // all, which join to " wp all".
    fixture.hosted.runLine("SendMe  wp  all ");
    fixture.hosted.runLine("SendAI");
    EXPECT_EQ(fixture.hosted.chat(), (Chat{{"ZEPH0R9", " gg"}, {"Human", " wp all"}, {"ZEPH0R9", ""}}));
    EXPECT_TRUE(fixture.hosted.console().empty());
    EXPECT_EQ(fixture.history(), before);
    EXPECT_TRUE(fixture.http.requests().empty());
}

TEST_F(Commands, SendMeIsUnderMeBeforeTheFirstRoundStart) {
    // No match was ever started on this second plugin, unlike the class's fixture, so the sender
    // is still the default name.
    RecordedPlugin fresh;
    fresh.hosted.clearOutput();
    fresh.hosted.runLine("SendMe hi");
    EXPECT_EQ(fresh.hosted.chat(), (Chat{{"ME", " hi"}}));
}

TEST_F(Commands, MakeRequestIgnoresItsArguments) {
    fixture.hosted.runLine("MakeRequest");
    fixture.hosted.runLine("MakeRequest now please");
    const Lines bodies = fixture.http.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // Nothing is added to the history between the two commands, so equal bodies show that the
    // arguments left no trace.
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_TRUE(fixture.hosted.console().empty());
    EXPECT_TRUE(fixture.hosted.chat().empty());
}

TEST_F(Commands, TestCommandDoesNothing) {
    const std::string before = fixture.history();
    fixture.hosted.runLine("TestCommand a b");
    EXPECT_TRUE(fixture.hosted.console().empty());
    EXPECT_TRUE(fixture.hosted.chat().empty());
    EXPECT_EQ(fixture.history(), before);
    EXPECT_TRUE(fixture.http.requests().empty());
}

TEST_F(Commands, TypedLineGetsTheBotsAnswer) {
    fixture.hosted.runLine("SendMessage nice one");
    ASSERT_EQ(fixture.http.requests().size(), 1u);
    std::thread http([&] {
        fixture.http.answer(0, 200, R"({"id":"c1","choices":[{"message":{"role":"assistant","content":"Thanks!"}}]})");
    });
    // Joining first means the reply has been handed over before the frames are counted.
    http.join();
    fixture.hosted.waitFrames(3);
    EXPECT_EQ(fixture.hosted.chat(), (Chat{{"Human", " nice one"}, {"Bot", "Thanks!"}}));
    const nlohmann::json history = fixture.historyJson();
    // Two blanks follow the colon: one ends the prefix, the other comes from joining the
    // arguments.
    EXPECT_EQ(history[history.size() - 2]["content"], "Your opponent said:  nice one");
    EXPECT_EQ(history.back(), (nlohmann::json{{"content", "Thanks!"}, {"role", "assistant"}}));
}

}  // namespace
