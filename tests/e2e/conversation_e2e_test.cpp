// quiplark-host as a user runs it: the player talks to the bot with
// SendMessage, the request reaches the completion server byte for byte, and
// the answer comes back into the chat box and the conversation. Outside a
// match nothing is sent; with no server the host reports and carries on.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "completion_server.h"
#include "tests/e2e/host_process.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

// Guards against a hang only: generous, so a loaded machine does not fail a sound run.
constexpr auto kReplyBound = 60s;
constexpr auto kExitBound = 60s;

// The prompt every load stores.
constexpr std::string_view kPrompt =
    "You are an elite AI player in the car soccer game Rocket League. "
    "You are playing a 1v1 match against a human player. "
    "You will send short chat messages to your human opponent in response to what happens in the game. "
    "Respond to the human player with brief messages no more than 12 words long.";
static_assert(kPrompt.size() == 290);

// A reply with quotes, an end marker and a non-ASCII smiley: printed clean, stored raw.
const std::string kRawReply = "\"Well played.\" \xF0\x9F\x99\x82</s>";
const std::string kPrintedReply = "Well played.";

// Chat messages as the stored history holds them, at its depth.
const std::string kSystemMessage =
    "  {\n"
    "    \"content\": \"" + std::string(kPrompt) + "\",\n"
    "    \"role\": \"system\"\n"
    "  }";
const std::string kHelloMessage =
    "  {\n"
    "    \"content\": \"Your opponent said:  hello there\",\n"
    "    \"role\": \"user\"\n"
    "  }";
const std::string kReplyMessage =
    "  {\n"
    "    \"content\": \"\\\"Well played.\\\" \xF0\x9F\x99\x82</s>\",\n"
    "    \"role\": \"assistant\"\n"
    "  }";

std::string joined(const std::vector<std::string>& messages, const std::string& indent) {
    std::string text;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) text += ",\n";
        std::size_t start = 0;
        while (start < messages[i].size()) {
            std::size_t end = messages[i].find('\n', start);
            if (end == std::string::npos) end = messages[i].size();
            text += (start > 0 ? "\n" : "") + indent + messages[i].substr(start, end - start);
            start = end + 1;
        }
    }
    return text;
}

std::string storedHistory(const std::vector<std::string>& messages) {
    return "[\n" + joined(messages, "") + "\n]";
}

// The request body: the same messages written two spaces deeper.
std::string requestBody(const std::vector<std::string>& messages) {
    return "{\n"
           "  \"max_tokens\": 100,\n"
           "  \"messages\": [\n" + joined(messages, "  ") + "\n"
           "  ],\n"
           "  \"model\": \"code-llama\",\n"
           "  \"seed\": 1,\n"
           "  \"temperature\": 1\n"
           "}";
}

std::vector<std::string> hostArguments(const std::string& server) {
    return {"--no-config", "--server", server, "--http-timeout", "10000", "--idle-wait", "10000"};
}

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines)
        if (line == wanted) return true;
    return false;
}

ChildProcess::LinesReady lineAppears(const std::string& wanted) {
    return [wanted](const std::vector<std::string>& lines) { return hasLine(lines, wanted); };
}

// The whole road: the player's line, the exact request, the reply in the chat
// box under the round-start name, and the reply as the assistant's turn in the
// stored history and in the next request.
TEST(ConversationEndToEnd, SendMessageInAMatchReachesTheServerAndTheReplyComesBack) {
    CompletionServer server;
    server.start();
    server.queue(Reply::ok(kRawReply));

    ChildProcess host(builtHostPath(), hostArguments(server.url()));
    host.type("match_start Ada Zephyr\nSendMessage hello there\n");
    ASSERT_TRUE(server.waitForRequests(1, kReplyBound)) << host.err();
    EXPECT_EQ(server.bodies()[0], requestBody({kSystemMessage, kHelloMessage}));
    ASSERT_TRUE(host.waitForOutput(lineAppears("[chat] Zephyr: " + kPrintedReply), kReplyBound)) << host.err();

    host.type("message_json_string\nMakeRequest\n");
    ASSERT_TRUE(server.waitForRequests(2, kReplyBound)) << host.err();
    const ProcessResult result = host.finish(kExitBound);

    const std::vector<Request> requests = server.requests();
    EXPECT_EQ(requests[0].target, CompletionServer::kCompletionsPath);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[1].body, requestBody({kSystemMessage, kHelloMessage, kReplyMessage}));

    const std::vector<std::string> out = linesOf(result.out);
    EXPECT_TRUE(hasLine(out, "[console]  hello there")) << result.out;
    EXPECT_EQ(printedValue(out, "message_json_string"),
              storedHistory({kSystemMessage, kHelloMessage, kReplyMessage}));
    const std::vector<std::pair<std::string, std::string>> expectedChat = {
        {"Ada", " hello there"}, {"Zephyr", kPrintedReply}, {"Zephyr", "Nice shot!"}};
    EXPECT_EQ(chatLines(out), expectedChat) << result.out;
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << result.err;
}

// Outside a match the player's line is printed and remembered but nothing is
// sent; the match that follows sends the remembered line with its first request.
struct OutsideMatchCase {
    const char* name;
    const char* before;      // lines that leave the host outside a match
    const char* humanName;   // the sender of the player's chat line then
};

void PrintTo(const OutsideMatchCase& c, std::ostream* out) { *out << c.name; }

class OutsideAMatch : public testing::TestWithParam<OutsideMatchCase> {};

TEST_P(OutsideAMatch, NothingIsSentButTheLineIsPrintedAndKept) {
    CompletionServer server;
    server.start();
    const OutsideMatchCase& c = GetParam();
    const ProcessResult result =
        runHost(hostArguments(server.url()),
                std::string(c.before) + "SendMessage hello there\nMakeRequest\nwait 300\n", kExitBound);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(server.requestCount(), 0u);
    const std::vector<std::pair<std::string, std::string>> expectedChat = {{c.humanName, " hello there"}};
    EXPECT_EQ(chatLines(linesOf(result.out)), expectedChat) << result.out;
}

TEST_P(OutsideAMatch, TheNextMatchSendsTheKeptLine) {
    CompletionServer server;
    server.start();
    const OutsideMatchCase& c = GetParam();
    const ProcessResult result = runHost(hostArguments(server.url()),
                                         std::string(c.before) + "SendMessage hello there\nmatch_start\nMakeRequest\n",
                                         kExitBound);
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.bodies()[0], requestBody({kSystemMessage, kHelloMessage}));
}

const OutsideMatchCase kOutsideMatchCases[] = {
    {"BeforeAnyMatch", "", "ME"},
    {"AfterMatchEnd", "match_start Ada Zephyr\nmatch_end\n", "Ada"},
};
INSTANTIATE_TEST_SUITE_P(EndToEnd, OutsideAMatch, testing::ValuesIn(kOutsideMatchCases),
                         [](const testing::TestParamInfo<OutsideMatchCase>& tested) { return std::string(tested.param.name); });

// No server listening: the empty answer is reported as a parse error, the
// chat box stays silent for the bot, and the host takes the next line.
TEST(ConversationEndToEnd, NoServerListeningIsReportedAndTheHostCarriesOn) {
    const std::string parseError =
        "[console] [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing "
        "value - unexpected end of input; expected '[', '{', or a literal";
    const std::string unused = "http://127.0.0.1:" + std::to_string(CompletionServer::unusedPort());

    ChildProcess host(builtHostPath(), hostArguments(unused));
    host.type("match_start Ada Zephyr\nSendMessage hello there\n");
    ASSERT_TRUE(host.waitForOutput(lineAppears(parseError), kReplyBound)) << host.err();
    host.type("SendMe still here\nmessage_json_string\n");
    const ProcessResult result = host.finish(kExitBound);

    const std::vector<std::string> out = linesOf(result.out);
    const std::vector<std::pair<std::string, std::string>> expectedChat = {{"Ada", " hello there"},
                                                                           {"Ada", " still here"}};
    EXPECT_EQ(chatLines(out), expectedChat) << result.out;
    EXPECT_EQ(printedValue(out, "message_json_string"), storedHistory({kSystemMessage, kHelloMessage}));
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
}  // namespace quiplark_test
