// The OpenAI error shape (see error_body.h).
#include "relay/error_body.h"

#include <nlohmann/json.hpp>

namespace relay {

std::string errorBody(const ApiError& error) {
    const auto orNull = [](const std::string& text) { return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text); };
    nlohmann::ordered_json fields = {{"message", error.message}, {"type", error.type}, {"param", orNull(error.param)},
                                     {"code", orNull(error.code)}};
    // A message may quote what a caller sent (a Host header): bytes that are not UTF-8 are replaced, not refused.
    return nlohmann::ordered_json{{"error", fields}}.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace relay
