// Where a JSON text stops being JSON, said for a person editing the file:
// "not JSON: line L, column C", rather than the library's own wording.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace standin {

// What json::parse threw on `text`, said plainly: "empty" for a text of
// blanks only, "not JSON: line L, column C" with the position (from 1) of
// the byte where a syntax error was found, or "not JSON: a number too large"
// (1e400 parses as no double).
std::string describeJsonError(const std::string& text, const nlohmann::json::exception& error);

}  // namespace standin
