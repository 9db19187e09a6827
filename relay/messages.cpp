// The messages between the relay's parts (see messages.h).
#include "relay/messages.h"

#include <algorithm>
#include <cctype>

#include "relay/json.h"

namespace relay {

const std::string* CallerRequest::header(std::string_view name) const {
    const auto sameName = [name](const std::pair<std::string, std::string>& field) {
        return std::equal(field.first.begin(), field.first.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    const auto found = std::find_if(headers.begin(), headers.end(), sameName);
    return found == headers.end() ? nullptr : &found->second;
}

std::string errorBody(const ApiError& error) {
    const auto orNull = [](const std::string& text) { return text.empty() ? Json() : Json(text); };
    Json fields = {{"message", error.message}, {"type", error.type}, {"param", orNull(error.param)}, {"code", orNull(error.code)}};
    // A message may quote what a caller sent (a Host header): bytes that are not UTF-8 are replaced, not refused.
    return Json{{"error", fields}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

CallerReply errorReply(const ApiError& error) { return {error.status, "application/json", errorBody(error), false}; }

}  // namespace relay
