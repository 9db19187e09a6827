// Positions of JSON syntax errors as lines and columns.
#include "standin/console/json_error.h"

#include <algorithm>

namespace standin {

std::string describeJsonError(const std::string& text, const nlohmann::json::exception& error) {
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

}  // namespace standin
