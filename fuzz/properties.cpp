// The fuzz targets' shared checks (see properties.h).
#include "properties.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace quiplark_fuzz {

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "property failed: %s\n%s\n", what, detail.c_str());
    std::abort();
}

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// A text that doesn't parse gives false rather than an exception. Repeated keys fail too, since
// the parse keeps one of them and the dump comes out shorter.
bool isStoredForm(const std::string& text) {
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return false;
    return parsed.dump(2) == text;
}

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (!isSeparator(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) words.push_back(word);
    return words;
}

std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Without the cast, a byte such as 0xE9 could be negative where char is signed and print
        // as more than two digits.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as \x5C, so a literal \x41 in the text can't be mistaken for an
        // escape.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

}  // namespace quiplark_fuzz
