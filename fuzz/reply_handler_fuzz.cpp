// Fuzz target: handleCompletion on arbitrary reply bodies.
//
// Every body ends one of two ways, and the reply-body table decides which:
// - all four members ("id" a string, "choices" an array whose element 0 is an
//   object with a "message" object holding a string "content") present with
//   those types: delivered, i.e. the console lines "Result: ..." and
//   "message CUT" and exactly one task scheduled; the task prints the cut text
//   wrapped into chat lines under the bot's name and records the raw content
//   as the assistant's turn;
// - anything else: exactly one console line with the JSON library's own
//   message, nothing scheduled, and chat box, plugin fields and history as
//   they were.
// No exception may leave the handler and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "conversation/reply_text.h"
#include "fuzz_host.h"
#include "properties.h"

namespace {

using nlohmann::json;
using quiplark_fuzz::printable;

// The content the table says is delivered, or nothing. Read with const
// lookups only, independently of the handler's own indexing.
std::optional<std::string> deliverableContent(const std::string& body) {
    const json reply = json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
    const auto id = reply.find("id");
    if (id == reply.end() || !id->is_string()) return std::nullopt;
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty()) return std::nullopt;
    const json& first = choices->front();
    if (!first.is_object()) return std::nullopt;
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return std::nullopt;
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return std::nullopt;
    return content->get<std::string>();
}

void checkRejected(quiplark_fuzz::FuzzHost& host, const std::string& body, const std::string& historyBefore,
                   const std::string& rawBefore, const std::string& cleanBefore) {
    const auto lines = host.consoleLines();
    FUZZ_REQUIRE(lines.size() == 1, "rejected: exactly one console line", printable(body));
    FUZZ_REQUIRE(lines[0].rfind("[json.exception.", 0) == 0, "rejected: the JSON library's message", printable(lines[0]));
    FUZZ_REQUIRE(host.pendingTasks() == 0, "rejected: nothing scheduled", printable(body));
    FUZZ_REQUIRE(host.chatLines().empty(), "rejected: nothing in the chat box");
    FUZZ_REQUIRE(host.value("message_json_string") == historyBefore, "rejected: history unchanged");
    FUZZ_REQUIRE(host.plugin().lastReplyRaw == rawBefore && host.plugin().lastReplyClean == cleanBefore,
            "rejected: plugin fields unchanged");
}

// Runs the delivery the handler scheduled (the stopped game loop keeps the
// task queued; its work is postReplyToChat with the two handed strings).
void checkDelivered(quiplark_fuzz::FuzzHost& host, const std::string& body, const std::string& raw) {
    const auto lines = host.consoleLines();
    FUZZ_REQUIRE(lines.size() == 2, "delivered: two console lines", printable(body));
    FUZZ_REQUIRE(lines[0].rfind("Result: ", 0) == 0, "delivered: the cleaning line first", printable(lines[0]));
    FUZZ_REQUIRE(lines[1].rfind("message ", 0) == 0, "delivered: then the cut text", printable(lines[1]));
    const std::string cut = lines[1].substr(8);
    FUZZ_REQUIRE(cut.size() <= common::kChatLineLimit, "delivered: cut to 120 characters", printable(cut));
    FUZZ_REQUIRE(host.pendingTasks() == 1, "delivered: exactly one task scheduled", printable(body));
    FUZZ_REQUIRE(host.chatLines().empty(), "delivered: nothing printed before the task runs");

    host.clearOutput();
    Quiplark& plugin = host.plugin();
    plugin.postReplyToChat(raw, cut);
    std::string line;
    for (const std::string& word : quiplark_fuzz::wordsOf(cut)) line += (line.empty() ? "" : " ") + word;
    const auto chat = host.chatLines();
    FUZZ_REQUIRE(chat.size() == 1 && chat[0].first == plugin.botName && chat[0].second == line,
            "delivered: one chat line under the bot's name", printable(cut));
    FUZZ_REQUIRE(plugin.lastReplyRaw == raw && plugin.lastReplyClean == cut, "delivered: plugin fields");
    const json history = json::parse(host.value("message_json_string"));
    FUZZ_REQUIRE(history.is_array() && history.back() == json({{"content", raw}, {"role", "assistant"}}),
            "delivered: the raw content is the assistant's turn");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quiplark_fuzz::FuzzHost& host = quiplark_fuzz::FuzzHost::instance();
    host.clearOutput();
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string historyBefore = host.value("message_json_string");
    const std::string rawBefore = host.plugin().lastReplyRaw;
    const std::string cleanBefore = host.plugin().lastReplyClean;

    host.plugin().handleCompletion(200, body);

    if (const std::optional<std::string> raw = deliverableContent(body)) {
        checkDelivered(host, body, *raw);
    } else {
        checkRejected(host, body, historyBefore, rawBefore, cleanBefore);
    }
    return 0;
}
