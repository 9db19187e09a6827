// Taking the key out of a text (see key_redaction.h).
#include "relay/key_redaction.h"

#include <string_view>

namespace relay {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte `count` hex digits at text[at] write, or -1.
int hexByte(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = hexDigit(text[at + i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// How many bytes at text[at] write the character `wanted`: as it is, as
// %XX, as \u00XX or as a JSON escape of its own; 0 when they do not.
std::size_t writtenAs(std::string_view text, std::size_t at, char wanted) {
    const auto byte = static_cast<unsigned char>(wanted);
    const char c = text[at];
    if (c == wanted) return 1;
    if (c == '%') return hexByte(text, at + 1, 2) == byte ? 3 : 0;
    if (c != '\\' || at + 1 >= text.size()) return 0;
    const char escaped = text[at + 1];
    if (escaped == 'u') return hexByte(text, at + 2, 4) == byte ? 6 : 0;
    return (escaped == wanted && (wanted == '/' || wanted == '"' || wanted == '\\')) ? 2 : 0;
}

// The length of the key written at text[at] in any of its forms; 0 when it is not there.
std::size_t keyAt(std::string_view text, std::size_t at, std::string_view key) {
    std::size_t length = 0;
    for (const char wanted : key) {
        if (at + length >= text.size()) return 0;
        const std::size_t step = writtenAs(text, at + length, wanted);
        if (step == 0) return 0;
        length += step;
    }
    return length;
}

}  // namespace

std::string withoutKey(std::string text, const std::optional<std::string>& key) {
    if (!key || key->empty()) return text;
    // Only these can begin a copy in one of its forms.
    const std::string starts = {key->front(), '%', '\\'};
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find_first_of(starts); at < text.size(); at = text.find_first_of(starts, at)) {
        const std::size_t length = keyAt(text, at, *key);
        if (length == 0) {
            ++at;
            continue;
        }
        out.append(text, copied, at - copied);
        out += "[key]";
        at += length;
        copied = at;
    }
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace relay
