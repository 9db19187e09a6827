// A bound on how deep arrays and objects nest in a JSON text, checked before
// the text is parsed. The JSON library copies, compares and writes a value by
// recursing once per level, so a small text nested tens of thousands deep
// ends the program on a thread's stack (1 MiB on Windows). Real requests and
// answers nest a handful of levels. Used by every JSON reader of the relay;
// the model server checks its requests the same way (validate.js).
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// Far above any request or answer a chat server sees, far below what a
// 1 MiB stack holds under the sanitizers.
inline constexpr std::size_t kMaxJsonNesting = 256;

// True when some '[' or '{' outside a string lies more than `bound` levels
// deep. A scan of the bytes, no parse: a text that is not JSON at all is
// left for the parser to refuse, as is one whose brackets do not match.
inline bool nestsDeeperThan(std::string_view text, std::size_t bound = kMaxJsonNesting) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > bound) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace common
