// Taking the key out of a text (see key_redaction.h).
#include "relay/key_redaction.h"

#include <algorithm>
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

// Where key[k...], written at text[at] in any of its forms, ends; 0 when it
// is not there. Each character stands as it is, as %XX, as \u00XX or as
// a JSON escape of its own; only a backslash can be read two ways.
std::size_t keyAt(std::string_view text, std::size_t at, std::string_view key, std::size_t k = 0) {
    if (k == key.size()) return at;
    if (at >= text.size()) return 0;
    const char wanted = key[k];
    const auto byte = static_cast<unsigned char>(wanted);
    const auto then = [&](std::size_t length) { return keyAt(text, at + length, key, k + 1); };
    const char c = text[at];
    if (c == wanted)
        if (const std::size_t end = then(1)) return end;
    if (c == '%') return hexByte(text, at + 1, 2) == byte ? then(3) : 0;
    if (c != '\\' || at + 1 >= text.size()) return 0;
    const char escaped = text[at + 1];
    if (escaped == 'u') return hexByte(text, at + 2, 4) == byte ? then(6) : 0;
    return (escaped == wanted && (wanted == '/' || wanted == '"' || wanted == '\\')) ? then(2) : 0;
}

}  // namespace

std::string withoutKey(std::string text, const std::optional<std::string>& key) {
    if (!key || key->empty()) return text;
    // Only these can begin a copy in one of its forms; each is looked for
    // with memchr, so a long answer without them costs three scans.
    const char starts[] = {key->front(), '%', '\\'};
    std::size_t next[] = {text.find(starts[0]), text.find(starts[1]), text.find(starts[2])};
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0;;) {
        for (std::size_t i = 0; i < 3; ++i)
            if (next[i] < at) next[i] = text.find(starts[i], at);
        at = std::min({next[0], next[1], next[2]});
        if (at == std::string::npos) break;
        const std::size_t end = keyAt(text, at, *key);
        if (end == 0) {
            ++at;
            continue;
        }
        out.append(text, copied, at - copied);
        out += "[key]";
        at = end;
        copied = at;
    }
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace relay
