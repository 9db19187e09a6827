// The completion server's reply: read on the HTTP service's thread, handed by
// value to the game thread, printed under the bot's name and recorded as the
// assistant's turn.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "conversation/reply_text.h"
#include "plugin/Quiplark.h"
#include "plugin/log.h"

namespace {

constexpr std::size_t kFirstChoice = 0;

}  // namespace

// Runs on the HTTP service's thread: it reads no plugin field but the game
// handle and passes everything else on by value. The status is not looked at.
void Quiplark::handleCompletion(int /*status*/, std::string body) {
    try {
        nlohmann::json reply = nlohmann::json::parse(body);
        // Non-const indexing: a missing member becomes null and fails in get<>.
        reply["id"].get<std::string>();  // must be a string; the value is not used
        std::string raw = reply["choices"][kFirstChoice]["message"]["content"].get<std::string>();
        std::string cut = cleanReply(raw).substr(0, common::kChatLineLimit);
        logLine("message {}", cut);
        gameWrapper->Execute([this, raw, cut](GameWrapper*) {
            // Nothing that goes wrong here may reach the host's game loop.
            try {
                postReplyToChat(raw, cut);
            } catch (const std::exception& failure) {
                reportFailure(failure);
            }
        });
    } catch (const std::exception& failure) {
        logLine("{}", failure.what());
    }
}

void Quiplark::postReplyToChat(std::string rawContent, std::string cutText) {
    lastReplyRaw = std::move(rawContent);
    lastReplyClean = std::move(cutText);
    for (const std::string& line : wrapForChat(lastReplyClean)) {
        logLine("string: {}", line);
        gameWrapper->LogToChatbox(line, botName);
        logLine("string logged to chat box");
    }
    pushHistoryMessage(lastReplyRaw, "assistant");
}
