// What "the history is intact" means in the fault and lifecycle tests: the
// stored text is JSON exactly as the library's two-space pretty printer
// writes it, keys ordered, and an array of chat messages.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quiplark_test {

inline bool isStoredForm(const std::string& text) {
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    return !parsed.is_discarded() && parsed.dump(2) == text;
}

inline bool isStoredHistory(const std::string& text) {
    if (!isStoredForm(text)) return false;
    const nlohmann::json history = nlohmann::json::parse(text);
    if (!history.is_array()) return false;
    for (const nlohmann::json& message : history) {
        if (!message.is_object() || message.size() != 2) return false;
        if (!message.contains("content") || !message["content"].is_string()) return false;
        if (!message.contains("role") || !message["role"].is_string()) return false;
    }
    return true;
}

}  // namespace quiplark_test
