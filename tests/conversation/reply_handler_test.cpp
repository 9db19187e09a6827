// The completion reply: which bodies are delivered and which fail, what a
// delivery prints and records, and the hand-over from the HTTP thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/recorded_plugin.h"

namespace {

using quiplark_test::kRoundStartFunction;
using quiplark_test::RecordedPlugin;
using Chat = std::vector<std::pair<std::string, std::string>>;

// A well-formed reply whose first choice says `content`, given as JSON text.
std::string replyWithContentJson(const std::string& contentJson) {
    // Pasting the content in unquoted lets a case put null, a number or an object where a string
    // belongs.
    return "{\"id\":\"cmpl-1\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":"
           "{\"role\":\"assistant\",\"content\":" + contentJson + "},\"finish_reason\":\"stop\"}]}";
}

// dump() adds the quotes and escapes, so any UTF-8 text can be passed plain. It throws on invalid
// UTF-8, which is why the table below spells out that body by hand.
std::string replyWith(const std::string& content) { return replyWithContentJson(nlohmann::json(content).dump()); }

// Starts each test inside a match, with known values in both last-reply fields. A failed reply
// must leave these values alone, and since they are not empty, a field that was wrongly cleared
// shows up too.
class ReplyHandling : public ::testing::Test {
protected:
    ReplyHandling() {
        fixture.startMatch("Human", "Bot");
        fixture.hosted.onGameThread([&] {
            fixture.plugin().lastReplyRaw = "earlier raw";
            fixture.plugin().lastReplyClean = "earlier clean";
        });
        fixture.hosted.clearOutput();
    }

    // As the HTTP service does: on a thread of its own, then the game loop runs the task.
    void arrive(const std::string& body, int status = 200) {
        std::thread http([&] { fixture.plugin().handleCompletion(status, body); });
        // Once the thread is joined, handleCompletion has returned and any task it posted is
        // waiting, so the frames that follow are enough to run it.
        http.join();
        fixture.hosted.waitFrames(3);
    }

    std::pair<std::string, std::string> lastReplyFields() {
        std::pair<std::string, std::string> fields;
        // Both fields are copied within one game-thread task, so the pair belongs to a single
        // moment and no delivery can fall between the two reads.
        fixture.hosted.onGameThread([&] { fields = {fixture.plugin().lastReplyRaw, fixture.plugin().lastReplyClean}; });
        return fields;
    }

    nlohmann::json lastHistoryMessage() { return fixture.historyJson().back(); }

    RecordedPlugin fixture;
};

// One reply body that must not be delivered, with the start of the single console line it has to
// cause.
struct FailingBody {
    const char* what;
    std::string body;
    const char* failurePrefix;
};

// Stops before the error number, so any kind of parse error matches.
const char* const kParse = "[json.exception.parse_error.";
// A missing member gives this message as well: looking it up in a non-const JSON object adds it as
// null, and null is then refused as a string.
const char* const kNull = "[json.exception.type_error.302] type must be string, but is null";
const char* const kNotString = "[json.exception.type_error.302] type must be string, but is ";
// Error 305 means the lookup itself met the wrong type: by name on something that is no object,
// or, in the next constant, by position on something that is no array. Both end before the type's
// name, which differs from case to case.
const char* const kByName = "[json.exception.type_error.305] cannot use operator[] with a string argument with ";
const char* const kByPosition = "[json.exception.type_error.305] cannot use operator[] with a numeric argument with ";

// The cases follow the path to the text: id, choices, element 0, message, content. A bad id fails
// even when the content is good, so the id must be read as a string too. Null along the path does
// not stop the walk, because the library turns it into an object or array on access; the failure
// comes at the end, when content reads as null. So "choices":[] gives kNull: asking for element 0
// fills the array with a null. "choices":false gives kByPosition at once.
const FailingBody kFailingBodies[] = {
    {"empty body", "", kParse},
    {"plain text", "Service Unavailable", kParse},
    {"an HTML page", "<html><body>502 Bad Gateway</body></html>", kParse},
    {"truncated JSON", "{\"id\":\"x\",\"choices\":[", kParse},
    {"trailing text", replyWith("hi") + " and more", kParse},
    {"string not UTF-8", "\"\xFF\"", kParse},
    {"comment", "/* c */" + replyWith("hi"), kParse},
    {"null", "null", kNull},
    {"empty object", "{}", kNull},
    {"id null", "{\"id\":null,\"choices\":[{\"message\":{\"content\":\"hi\"}}]}", kNull},
    {"no id", "{\"choices\":[{\"message\":{\"content\":\"hi\"}}]}", kNull},
    {"array at top", "[1]", kByName},
    {"string at top", "\"hello\"", kByName},
    {"number at top", "42", kByName},
    {"boolean at top", "true", kByName},
    {"id a number", "{\"id\":7,\"choices\":[{\"message\":{\"content\":\"hi\"}}]}", kNotString},
    {"choices missing", "{\"id\":\"x\"}", kNull},
    {"choices null", "{\"id\":\"x\",\"choices\":null}", kNull},
    {"choices empty", "{\"id\":\"x\",\"choices\":[]}", kNull},
    {"element 0 null", "{\"id\":\"x\",\"choices\":[null]}", kNull},
    {"message missing", "{\"id\":\"x\",\"choices\":[{}]}", kNull},
    {"message null", "{\"id\":\"x\",\"choices\":[{\"message\":null}]}", kNull},
    {"content missing", "{\"id\":\"x\",\"choices\":[{\"message\":{}}]}", kNull},
    {"content null", replyWithContentJson("null"), kNull},
    {"choices an object", "{\"id\":\"x\",\"choices\":{\"message\":{\"content\":\"hi\"}}}", kByPosition},
    {"choices a string", "{\"id\":\"x\",\"choices\":\"hi\"}", kByPosition},
    {"choices a number", "{\"id\":\"x\",\"choices\":1}", kByPosition},
    {"choices a boolean", "{\"id\":\"x\",\"choices\":false}", kByPosition},
    {"element 0 a string", "{\"id\":\"x\",\"choices\":[\"hi\"]}", kByName},
    {"element 0 an array", "{\"id\":\"x\",\"choices\":[[]]}", kByName},
    {"message a number", "{\"id\":\"x\",\"choices\":[{\"message\":3}]}", kByName},
    {"message an array", "{\"id\":\"x\",\"choices\":[{\"message\":[\"hi\"]}]}", kByName},
    {"content a number", replyWithContentJson("5"), kNotString},
    {"content a boolean", replyWithContentJson("true"), kNotString},
    {"content an array", replyWithContentJson("[\"hi\"]"), kNotString},
    {"content an object", replyWithContentJson("{\"text\":\"hi\"}"), kNotString},
};

TEST_F(ReplyHandling, MalformedBodyLogsItsOneFailureAndChangesNothing) {
    // Read once for all cases, so a change made by any of them would also fail the cases after it.
    const std::string history = fixture.history();
    for (const FailingBody& c : kFailingBodies) {
        SCOPED_TRACE(c.what);
        fixture.hosted.clearOutput();
        // Also waits for frames, so a delivery posted by mistake would have run before the checks.
        arrive(c.body);
        const std::vector<std::string> console = fixture.hosted.console();
        ASSERT_EQ(console.size(), 1u);
        EXPECT_EQ(console[0].rfind(c.failurePrefix, 0), 0u) << console[0];
        EXPECT_TRUE(fixture.hosted.chat().empty());
        EXPECT_EQ(fixture.history(), history);
        EXPECT_EQ(lastReplyFields(), (std::pair<std::string, std::string>{"earlier raw", "earlier clean"}));
    }
}

// A reply that must be delivered, with both of its texts: the raw content, kept for the history,
// and the cleaned one, shown to the player.
struct DeliveredBody {
    const char* what;
    std::string raw;      // the first choice's content
    std::string printed;  // the one chat line and lastReplyClean
};

// 60 + 1 + 70 = 131 characters. The first 120 are the 60 a's, the blank and 59 of the b's, so the
// cut falls inside the second word.
const std::string k131 = std::string(60, 'a') + " " + std::string(70, 'b');

// The last three clean down to nothing, yet each still counts as delivered: an empty chat line is
// printed and the raw content is recorded.
const DeliveredBody kDeliveredBodies[] = {
    {"quotes and marker", "\"Nice shot!\"</s>", "Nice shot!"},
    {"cut to 120 inside a word", k131, k131.substr(0, 120)},
    {"empty content", "", ""},
    {"only a marker", "</s>", ""},
    {"only non-ASCII", "\xF0\x9F\x98\x80\xC3\xA9", ""},
};

TEST_F(ReplyHandling, WellFormedBodyPrintsTheCleanTextAndRecordsTheRawContent) {
    for (const DeliveredBody& c : kDeliveredBodies) {
        SCOPED_TRACE(c.what);
        fixture.hosted.clearOutput();
        arrive(replyWith(c.raw));
        EXPECT_EQ(fixture.hosted.chat(), (Chat{{"Bot", c.printed}}));
        EXPECT_EQ(lastReplyFields(), (std::pair{c.raw, c.printed}));
        // The history gets the content as it came, with quotes, marker and full length, not the
        // text shown in chat.
        EXPECT_EQ(lastHistoryMessage(), (nlohmann::json{{"content", c.raw}, {"role", "assistant"}}));
    }
}

TEST_F(ReplyHandling, ConsoleShowsTheDeliveryInOrder) {
    arrive(replyWith("\"Nice shot!\"</s>"));
    // The first line is logged while the text is being cleaned, so it precedes the three lines of
    // the delivery itself.
    EXPECT_EQ(fixture.hosted.console(), (std::vector<std::string>{"Result: Nice shot!", "message Nice shot!",
                                                                  "string: Nice shot!", "string logged to chat box"}));
}

TEST_F(ReplyHandling, StatusIsNotLookedAtAndOnlyTheFirstChoiceCounts) {
    arrive("{\"id\":\"x\",\"error\":\"late\",\"choices\":[{\"message\":{\"content\":\"first\"}},"
           "{\"message\":{\"content\":\"second\"}}]}",
           500);
    // Neither status 500 nor the extra error member stops the delivery, since the path to the
    // content is intact.
    EXPECT_EQ(fixture.hosted.chat(), (Chat{{"Bot", "first"}}));
    EXPECT_EQ(lastHistoryMessage()["content"], "first");
}

TEST_F(ReplyHandling, TwoRepliesHandledBeforeTheFirstTaskAreEachDeliveredOnceInOrder) {
    fixture.hosted.onGameThread([&] {  // the game thread is busy: no task can run yet
        std::thread http([&] {
            fixture.plugin().handleCompletion(200, replyWith("first"));
            fixture.plugin().handleCompletion(200, replyWith("second"));
        });
        // Joining here keeps the game thread blocked until both replies are handled.
        // handleCompletion must therefore return without waiting for the game thread, or this test
        // would hang.
        http.join();
    });
    fixture.hosted.waitFrames(3);
    // Each task has to carry its own text. If both read one shared slot when they ran, "second"
    // would appear twice.
    EXPECT_EQ(fixture.hosted.chat(), (Chat{{"Bot", "first"}, {"Bot", "second"}}));
    const nlohmann::json history = fixture.historyJson();
    // Guards the index below: size() is unsigned, so size() - 2 on a shorter history would wrap
    // round to a huge number.
    ASSERT_GE(history.size(), 3u);
    EXPECT_EQ(history[history.size() - 2]["content"], "first");
    EXPECT_EQ(history[history.size() - 1]["content"], "second");
    EXPECT_EQ(lastReplyFields(), (std::pair<std::string, std::string>{"second", "second"}));
}

TEST_F(ReplyHandling, LinesAppearUnderTheNameInForceWhenTheTaskRuns) {
    fixture.hosted.onGameThread([&] {
        std::thread http([&] { fixture.plugin().handleCompletion(200, replyWith("hello")); });
        http.join();
        // The reply was handled while the opponent was still Bot, but its task cannot run until
        // this one ends. The new match and its round start come in between, so the name must be
        // read at delivery and not when the reply arrives.
        fixture.world().startMatch("Human", "Rival");
        fixture.hosted.host().runGameFunction(kRoundStartFunction, {});
    });
    fixture.hosted.waitFrames(3);
    EXPECT_EQ(fixture.hosted.chat(), (Chat{{"Rival", "hello"}}));
}

TEST_F(ReplyHandling, RequestCallbackLeadsToTheDelivery) {
    fixture.hosted.onGameThread([&] { fixture.plugin().makeRequest(); });
    ASSERT_EQ(fixture.http.requests().size(), 1u);
    // The answer goes through the callback that makeRequest passed along, where the other tests
    // call handleCompletion directly.
    std::thread http([&] { fixture.http.answer(0, 200, replyWith("gg")); });
    http.join();
    fixture.hosted.waitFrames(3);
    EXPECT_EQ(fixture.hosted.chat(), (Chat{{"Bot", "gg"}}));
}

}  // namespace
