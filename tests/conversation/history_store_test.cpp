// The stored conversation: its exact text, the six-message cap, and the
// failures that leave the text as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorded_plugin.h"

namespace {

using quiplark_test::kFailureChatLine;
using quiplark_test::RecordedPlugin;

// Plants a stored text, pushes a message or changes the prompt, and reads back what is stored.
// Where layout matters the text is compared byte for byte, elsewhere just the contents and their
// order. A push has to parse the old text, append, drop an element if the cap is passed and write
// the whole back; when a step fails, the old text must remain and one chat line and one console
// line report it. A prompt change starts over with a single system message.
const char* const kShortPrompt = "Respond to the human player with brief messages no more than 12 words long.";
const char* const kDemolished = "Your human opponent demolished your car! You will now respawn.";

class HistoryStore : public ::testing::Test {
protected:
    // Runs the append on the game thread; the tests read the stored text and the output straight
    // after it returns.
    void push(const std::string& content, const std::string& role = "user") {
        fixture.hosted.onGameThread([&] { fixture.plugin().pushHistoryMessage(content, role); });
    }

    // Compact JSON history holding one user message per content, after a system message.
    static std::string compactHistory(int userMessages) {
        // json::array makes the outer braces an array, and the inner pairs become its one object.
        // compactHistory(2) holds P, m1 and m2, three elements.
        nlohmann::json messages = nlohmann::json::array({{{"role", "system"}, {"content", "P"}}});
        for (int i = 1; i <= userMessages; ++i)
            messages.push_back({{"role", "user"}, {"content", "m" + std::to_string(i)}});
        // dump() without an indent writes a single line, so a push onto this text has to reformat
        // it as well.
        return messages.dump();
    }

    static std::vector<std::string> contents(const nlohmann::json& messages) {
        std::vector<std::string> out;
        for (const auto& message : messages) out.push_back(message["content"].get<std::string>());
        return out;
    }

    RecordedPlugin fixture;
};

TEST_F(HistoryStore, PromptAndOneNarrationGiveTheExactStoredText) {
    fixture.hosted.setValue("system_prompt", kShortPrompt);
    // The JSON library keeps object members sorted by key, so content comes before role whatever
    // order they were added in.
    EXPECT_EQ(fixture.history(),
              "[\n"
              "  {\n"
              "    \"content\": \"Respond to the human player with brief messages no more than 12 words long.\",\n"
              "    \"role\": \"system\"\n"
              "  }\n"
              "]");
    push(kDemolished);
    EXPECT_EQ(fixture.history(),
              "[\n"
              "  {\n"
              "    \"content\": \"Respond to the human player with brief messages no more than 12 words long.\",\n"
              "    \"role\": \"system\"\n"
              "  },\n"
              "  {\n"
              "    \"content\": \"Your human opponent demolished your car! You will now respawn.\",\n"
              "    \"role\": \"user\"\n"
              "  }\n"
              "]");
}

// Appends to texts the player may have stored: each is either rewritten in
// the two-space, key-ordered form or left alone with a report.
struct AppendCase {
    const char* what;
    std::string stored;
    std::string after;         // empty: the stored text stays
    std::string failurePrefix;  // the console line's start when the append cannot be made
};

const std::string kOneUserMessage = "[\n  {\n    \"content\": \"hi\",\n    \"role\": \"user\"\n  }\n]";

// The JSON library turns null into an array on the first append, so "null" ends up like "[]". An
// object, a string or a number parses well but refuses the append with error 308, while text that
// is no JSON fails earlier, in the parser. The truncated array's prefix leaves the parse error's
// number open.
const AppendCase kAppendCases[] = {
    {"empty array", "[]", kOneUserMessage, ""},
    {"null", "null", kOneUserMessage, ""},
    {"compact, members out of order, extra member kept",
     "[{\"role\":\"narrator\",\"content\":\"P\",\"mood\":1}]",
     "[\n  {\n    \"content\": \"P\",\n    \"mood\": 1,\n    \"role\": \"narrator\"\n  },\n"
     "  {\n    \"content\": \"hi\",\n    \"role\": \"user\"\n  }\n]",
     ""},
    {"empty text", "", "", "[json.exception.parse_error.101]"},
    {"not JSON", "hello there", "", "[json.exception.parse_error.101]"},
    {"truncated array", "[{\"content\":\"a\"", "", "[json.exception.parse_error."},
    {"an object", "{\"content\":\"a\",\"role\":\"user\"}", "", "[json.exception.type_error.308]"},
    {"a string", "\"text\"", "", "[json.exception.type_error.308]"},
    {"a number", "42", "", "[json.exception.type_error.308]"},
};

TEST_F(HistoryStore, AppendRewritesTheTextOrLeavesItWithAReport) {
    for (const AppendCase& c : kAppendCases) {
        SCOPED_TRACE(c.what);
        fixture.storeHistory(c.stored);
        // Cleared after the text is planted, so that just the push's own reports are counted.
        fixture.hosted.clearOutput();
        push("hi");
        // An empty failurePrefix marks a case that must succeed silently; the others must keep the
        // stored text unchanged, byte for byte.
        if (c.failurePrefix.empty()) {
            EXPECT_EQ(fixture.history(), c.after);
            EXPECT_TRUE(fixture.hosted.chat().empty());
            EXPECT_TRUE(fixture.hosted.console().empty());
        } else {
            EXPECT_EQ(fixture.history(), c.stored);
            EXPECT_EQ(fixture.hosted.chat(), (std::vector{kFailureChatLine}));
            const std::vector<std::string> console = fixture.hosted.console();
            ASSERT_EQ(console.size(), 1u);
            // rfind with position 0 can match at the very start only, so this is a starts-with
            // test.
            EXPECT_EQ(console[0].rfind(c.failurePrefix, 0), 0u) << console[0];
        }
    }
}

TEST_F(HistoryStore, CapDropsElementOneAndKeepsTheSystemMessage) {
    fixture.storeHistory(compactHistory(5));  // six elements
    push("new");
    // Five user messages and the prompt make six; the push makes seven, and m1 at index 1 goes.
    // Index 0 is never the one dropped, which is what keeps the prompt.
    EXPECT_EQ(contents(fixture.historyJson()), (std::vector<std::string>{"P", "m2", "m3", "m4", "m5", "new"}));
}

TEST_F(HistoryStore, HandEditedTenElementsStayTen) {
    fixture.storeHistory(compactHistory(9));
    push("new");
    // A push removes one element at most: ten plus one is eleven, m1 goes, and ten remain. The
    // text is not cut down to six.
    EXPECT_EQ(contents(fixture.historyJson()),
              (std::vector<std::string>{"P", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "new"}));
}

TEST_F(HistoryStore, FirstMessageAfterEmptyArrayStaysForGood) {
    fixture.storeHistory("[]");
    for (int i = 1; i <= 7; ++i) push("u" + std::to_string(i));
    // u1 to u6 fill the six places, then u7 pushes out u2 at index 1. The element at index 0 stays
    // whatever its role, so here a user message holds the prompt's place.
    EXPECT_EQ(contents(fixture.historyJson()), (std::vector<std::string>{"u1", "u3", "u4", "u5", "u6", "u7"}));
}

TEST_F(HistoryStore, EscapesAndNonAsciiRoundTrip) {
    // Holds the quote, backslash, line feed and tab, which JSON must escape; the search below
    // expects each in its escaped form.
    const std::string tricky = "He said \"go\" \\ now\nthen\ttab";
    const std::string accented = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    fixture.storeHistory("[]");
    push(tricky);
    push(accented, "assistant");
    const std::string text = fixture.history();
    EXPECT_NE(text.find("\"content\": \"He said \\\"go\\\" \\\\ now\\nthen\\ttab\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"content\": \"" + accented + "\""), std::string::npos) << text;  // bytes, no \u escapes
    EXPECT_EQ(contents(fixture.historyJson()), (std::vector<std::string>{tricky, accented}));
}

TEST_F(HistoryStore, ContentThatIsNotUtf8IsReportedAndNothingIsStored) {
    const std::string before = fixture.history();
    fixture.hosted.clearOutput();
    // "bad " takes indexes 0 to 3, so the invalid byte is at index 4, as the message says. Error
    // 316 is raised when the JSON is written out as text, so the stored value may be replaced only
    // after that has succeeded.
    push("bad \xFF byte");
    EXPECT_EQ(fixture.history(), before);
    EXPECT_EQ(fixture.hosted.chat(), (std::vector{kFailureChatLine}));
    EXPECT_EQ(fixture.hosted.console(),
              std::vector<std::string>{"[json.exception.type_error.316] invalid UTF-8 byte at index 4: 0xFF"});
}

TEST_F(HistoryStore, PromptChangeReplacesAnyTextWithOneSystemMessage) {
    fixture.storeHistory("not json at all");
    // The old text need not parse, since a prompt change does not build on it. An empty prompt
    // still gives a system message, with empty content.
    fixture.hosted.setValue("system_prompt", "");
    EXPECT_EQ(fixture.history(), "[\n  {\n    \"content\": \"\",\n    \"role\": \"system\"\n  }\n]");
    fixture.hosted.setValue("system_prompt", "Be \"brief\".");
    EXPECT_EQ(fixture.history(), "[\n  {\n    \"content\": \"Be \\\"brief\\\".\",\n    \"role\": \"system\"\n  }\n]");
}

TEST_F(HistoryStore, PromptThatIsNotUtf8LeavesTheHistoryWithAReport) {
    const std::string before = fixture.history();
    fixture.hosted.clearOutput();
    // 0xC3 announces a two-byte character, but "(" is no continuation byte, so the prompt cannot
    // be written out as JSON.
    fixture.hosted.setValue("system_prompt", "\xC3(");
    EXPECT_EQ(fixture.history(), before);
    EXPECT_EQ(fixture.hosted.chat(), (std::vector{kFailureChatLine}));
    const std::vector<std::string> console = fixture.hosted.console();
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0].rfind("[json.exception.type_error.316]", 0), 0u) << console[0];
}

}  // namespace
