// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// past U+10FFFF; the text the JSON library's serialiser accepts. Used by the
// relay's reader of the persona file, its lines that show a cut text, and by
// the fuzz targets' properties.
#pragma once

#include <cstddef>
#include <string_view>

namespace common {
namespace utf8_detail {

inline bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence at text[at], or 0 when it is not one.
inline std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && isContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !isContinuation(byte(1)) || !isContinuation(byte(2))) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(byte(1)) || !isContinuation(byte(2)) || !isContinuation(byte(3))) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace utf8_detail

// The offset of the first byte that is not part of well-formed UTF-8, or npos.
inline std::size_t firstNonUtf8Byte(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_detail::sequenceLength(text, at);
        if (length == 0) return at;
        at += length;
    }
    return std::string_view::npos;
}

inline bool isValidUtf8(std::string_view text) { return firstNonUtf8Byte(text) == std::string_view::npos; }

// How many of `text`'s first bytes, `limit` at most, end where a character
// ends, not inside one; all of it when it is no longer than `limit`.
inline std::size_t cutOnCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    while (limit > 0 && utf8_detail::isContinuation(static_cast<unsigned char>(text[limit]))) --limit;
    return limit;
}

}  // namespace common
