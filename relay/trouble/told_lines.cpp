// The relay's lines taken out of the conversation (see told_lines.h).
#include "relay/trouble/told_lines.h"

#include <algorithm>

#include "relay/trouble/trouble_words.h"

namespace relay {

// Finds the relay's own lines by their prefix and form, and removes the assistant messages that
// hold them from a request body, leaving the other messages in their order.
bool isTroubleLine(const std::string& content) { return content.rfind(kTroubleLinePrefix, 0) == 0 && readsWhole(content); }

bool dropTroubleLines(Json& body) {
    Json& messages = body["messages"];
    const auto isRelays = [](const Json& message) {
        // The null default makes a missing role compare unequal to "assistant", so such a message
        // stays.
        if (!message.is_object() || message.value("role", Json()) != "assistant") return false;
        const auto content = message.find("content");
        return content != message.end() && content->is_string() && isTroubleLine(content->get<std::string>());
    };
    const auto kept = std::remove_if(messages.begin(), messages.end(), isRelays);
    if (kept == messages.end()) return false;
    messages.erase(kept, messages.end());
    return true;
}

}  // namespace relay
