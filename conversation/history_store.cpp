// The conversation history: a JSON array of chat messages that lives only as
// text in the console variable message_json_string (plugin/variables.h). Every operation reads the
// text, changes the value and writes the whole text back.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/Quiplark.h"
#include "plugin/variables.h"

namespace {

// The system message and the five newest messages after it.
constexpr std::size_t kMaxMessages = 6;
constexpr int kIndent = 2;

// The default object type orders members by key, so "content" comes first.
nlohmann::json chatMessage(std::string content, std::string role) {
    nlohmann::json message = nlohmann::json::object();
    message["content"] = std::move(content);
    message["role"] = std::move(role);
    return message;
}

}  // namespace

void Quiplark::resetHistory(std::string /*previousValue*/, CVarWrapper variable) {
    CVarWrapper history = cvarManager->getCvar(variables::kHistory.name);
    if (!history) return;
    try {
        nlohmann::json messages = nlohmann::json::array();
        messages.push_back(chatMessage(variable.getStringValue(), "system"));
        history.setValue(messages.dump(kIndent));  // a prompt that is not UTF-8 throws here
    } catch (const std::exception& failure) {
        reportFailure(failure);
    }
}

void Quiplark::pushHistoryMessage(std::string content, std::string role) {
    CVarWrapper history = cvarManager->getCvar(variables::kHistory.name);
    if (!history) return;
    // Text that is not JSON, or JSON that is neither an array nor null, cannot
    // take the append; like a failed store it is reported and the text stays.
    try {
        nlohmann::json messages = nlohmann::json::parse(history.getStringValue());
        messages.push_back(chatMessage(std::move(content), std::move(role)));
        if (messages.size() > kMaxMessages) messages.erase(messages.begin() + 1);
        history.setValue(messages.dump(kIndent));  // content that is not UTF-8 throws here
    } catch (const std::exception& failure) {
        reportFailure(failure);
    }
}
