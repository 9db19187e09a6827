// Where a JSON text stops being JSON, said for a person editing the file:
// "not JSON: line L, column C", rather than the library's own wording.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace common {

// What json::parse threw on `text`, said plainly: "empty" for a text of
// blanks only, "not JSON: line L, column C" with the position (from 1) of
// the byte where a syntax error was found, or "not JSON: a number too large"
// (1e400 parses as no double).
inline std::string describeJsonError(const std::string& text, const nlohmann::json::exception& error) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "empty";
    const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&error);
    if (!syntax) return "not JSON: a number too large";
    // The byte counts from 1 and may point one past the end.
    const std::size_t offset = std::min<std::size_t>(syntax->byte > 0 ? syntax->byte - 1 : 0, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "not JSON: line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace common
