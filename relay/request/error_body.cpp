// The OpenAI error shape (see error_body.h).
#include "relay/request/error_body.h"

#include "relay/json.h"

namespace relay {

std::string errorBody(const ApiError& error) {
    const auto orNull = [](const std::string& text) { return text.empty() ? Json() : Json(text); };
    Json fields = {{"message", error.message}, {"type", error.type}, {"param", orNull(error.param)}, {"code", orNull(error.code)}};
    // A message may quote what a caller sent (a Host header): bytes that are not UTF-8 are replaced, not refused.
    return Json{{"error", fields}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace relay
