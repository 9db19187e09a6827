// The completion request: its exact body and record, the 16-bit narrowing,
// and the cases where nothing is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorded_plugin.h"

namespace {

using quiplark_test::kFailureChatLine;
using quiplark_test::RecordedPlugin;

// The two messages list their members in different orders and without spaces, so this text differs
// from any sorted, indented rewrite of it. That is what lets the first test tell a history that
// was only read from one that was written back.
const char* const kExampleHistory =
    "[{\"role\":\"system\",\"content\":\"Respond to the human player with brief messages no more than 12 words long.\"},"
    "{\"content\":\"Your human opponent demolished your car! You will now respawn.\",\"role\":\"user\"}]";

// Compared as a string, so member order and the two-space indent count too: members come out
// sorted by name. The seed and temperature of 1 are the values the fixture's constructor sets.
const char* const kExampleBody =
    "{\n"
    "  \"max_tokens\": 100,\n"
    "  \"messages\": [\n"
    "    {\n"
    "      \"content\": \"Respond to the human player with brief messages no more than 12 words long.\",\n"
    "      \"role\": \"system\"\n"
    "    },\n"
    "    {\n"
    "      \"content\": \"Your human opponent demolished your car! You will now respawn.\",\n"
    "      \"role\": \"user\"\n"
    "    }\n"
    "  ],\n"
    "  \"model\": \"code-llama\",\n"
    "  \"seed\": 1,\n"
    "  \"temperature\": 1\n"
    "}";

class CompletionRequest : public ::testing::Test {
protected:
    // The match must be running before any request, since outside one nothing is sent.
    CompletionRequest() {
        fixture.startMatch();
        fixture.hosted.setValue("temperature", "1");
        fixture.hosted.setValue("seed", "1");
    }
    void request() {
        fixture.hosted.onGameThread([&] { fixture.plugin().makeRequest(); });
    }
    RecordedPlugin fixture;
};

TEST_F(CompletionRequest, CompactHistoryIsSentAsTheExactBodyAndRecord) {
    fixture.storeHistory(kExampleHistory);  // compact, members in another order
    // Drops what the set-up printed, so the empty console below speaks for the request alone.
    fixture.hosted.clearOutput();
    request();
    const std::vector<common::HttpRequest> sent = fixture.http.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:5001/v1/chat/completions");
    // The verb is still empty at this point, while the end-to-end conversation test sees POST
    // arrive at the server.
    EXPECT_EQ(sent[0].verb, "");
    EXPECT_TRUE(sent[0].headers.empty());
    EXPECT_EQ(sent[0].body, kExampleBody);
    EXPECT_FALSE(sent[0].progress);
    EXPECT_TRUE(fixture.hosted.console().empty());  // no line on any path
    EXPECT_EQ(fixture.history(), kExampleHistory);  // read, never written
}

// Any text that parses is passed on, array or not, and is laid out afresh: the object stored as b,
// a is sent as a, b, and the loose spaces around the last array disappear.
TEST_F(CompletionRequest, MessagesMemberIsWhateverTheStoredTextHolds) {
    struct Case {
        const char* stored;
        const char* bodyLine;
    };
    const Case cases[] = {
        {"[]", "\n  \"messages\": [],\n"},
        {"null", "\n  \"messages\": null,\n"},
        {"{\"b\":[1,2],\"a\":\"x\"}", "\n  \"messages\": {\n    \"a\": \"x\",\n    \"b\": [\n      1,\n      2\n    ]\n  },\n"},
        {"  [ \"loose\" ]  ", "\n  \"messages\": [\n    \"loose\"\n  ],\n"},
    };
    for (const Case& c : cases) {
        fixture.storeHistory(c.stored);
        request();
        EXPECT_NE(fixture.http.bodies().back().find(c.bodyLine), std::string::npos)
            << c.stored << "\n" << fixture.http.bodies().back();
    }
    // One request per case, so neither null nor an object was skipped.
    EXPECT_EQ(fixture.http.requests().size(), std::size(cases));
}

TEST_F(CompletionRequest, SeedAndTemperatureAreNarrowedToSigned16Bits) {
    struct Case {
        const char* value;
        int sent;
    };
    // Only the low 16 bits survive, read as signed: 70000 - 65536 = 4464, 32768 - 65536 = -32768,
    // and -32769 + 65536 = 32767.
    const Case cases[] = {{"65535", -1}, {"65536", 0}, {"32767", 32767}, {"32768", -32768},
                          {"-32769", 32767}, {"100", 100}, {"-1", -1}, {"70000", 4464}};
    for (const Case& c : cases) {
        fixture.hosted.setValue("seed", c.value);
        fixture.hosted.setValue("temperature", c.value);
        request();
        const nlohmann::json body = nlohmann::json::parse(fixture.http.bodies().back());
        for (const char* member : {"seed", "temperature"}) {
            // Checked apart from the value because get<int> would also convert a floating-point
            // number such as 100.0.
            EXPECT_TRUE(body[member].is_number_integer()) << member;
            EXPECT_EQ(body[member].get<int>(), c.sent) << member << " from " << c.value;
        }
    }
}

TEST_F(CompletionRequest, TwoCallsSendTwoIdenticalBodies) {
    request();
    request();
    const std::vector<std::string> bodies = fixture.http.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // Equal bodies show that sending a request adds nothing to the history by itself.
    EXPECT_EQ(bodies[0], bodies[1]);
}

TEST_F(CompletionRequest, NothingIsSentOutsideAMatch) {
    fixture.hosted.onGameThread([&] { fixture.world().endMatch(); });
    fixture.hosted.clearOutput();
    request();
    // The console command is tried as well as the direct call above.
    fixture.hosted.runLine("MakeRequest");
    EXPECT_TRUE(fixture.http.requests().empty());
    EXPECT_TRUE(fixture.hosted.console().empty());
    EXPECT_TRUE(fixture.hosted.chat().empty());
}

TEST_F(CompletionRequest, HistoryThatIsNotJsonSendsNothingAndIsReported) {
    fixture.storeHistory("");
    fixture.hosted.clearOutput();
    request();
    EXPECT_TRUE(fixture.http.requests().empty());
    EXPECT_EQ(fixture.history(), "");
    EXPECT_EQ(fixture.hosted.chat(), (std::vector{kFailureChatLine}));
    const std::vector<std::string> console = fixture.hosted.console();
    ASSERT_EQ(console.size(), 1u);
    // rfind from position 0 is a starts-with test; the rest of the parser's wording is left open.
    EXPECT_EQ(console[0].rfind("[json.exception.parse_error.101]", 0), 0u) << console[0];
}

}  // namespace
