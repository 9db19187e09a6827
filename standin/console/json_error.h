// Where a JSON text stops being JSON, said for a person editing the file:
// "not JSON: line L, column C", rather than the library's own wording.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace standin {

// "empty" for a text of blanks only, else "not JSON: line L, column C" with
// the position (from 1) of the byte where `error` was found.
std::string describeJsonError(const std::string& text, const nlohmann::json::parse_error& error);

}  // namespace standin
