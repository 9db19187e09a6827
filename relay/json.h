// The relay's one JSON type: an object keeps its fields in the order they
// came, so a body rewritten, an error made or an answer read back is written
// as its author laid it out.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace relay {

using Json = nlohmann::ordered_json;

// `text` as a JSON string, for the relay's lines and messages: a caller's
// bytes that are not UTF-8 replaced, control characters escaped.
inline std::string quoted(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace relay
