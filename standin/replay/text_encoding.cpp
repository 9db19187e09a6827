// Windows-1252 and UTF-16LE to UTF-8.
#include "standin/replay/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace standin::replay {

namespace {

// Bytes 0x80 to 0x9F, where Windows-1252 differs from Latin-1. The five
// undefined ones keep their own number.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;

// Writes one code point in one to four bytes: the lead byte carries the top bits and shows the
// length, each later byte carries six bits. U+20AC takes the three-byte branch and gives E2 82 AC.
// Surrogates are not checked here, so the caller must have replaced them.
void append(std::string& out, char32_t c) {
    auto put = [&out](std::uint32_t byte) { out += static_cast<char>(byte); };
    const auto code = static_cast<std::uint32_t>(c);
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | (code >> 6));
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | (code >> 12));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | (code >> 18));
        put(0x80 | ((code >> 12) & 0x3F));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf8FromWindows1252(std::string_view bytes) {
    // Names and types are nearly always ASCII, the same in both encodings.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        // Through unsigned char, since a plain char may be signed and 0x80 would then be negative.
        const auto b = static_cast<unsigned char>(byte);
        // 0x80 is looked up and becomes U+20AC; 0xE9 keeps its number and becomes C3 A9.
        append(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b});
    }
    return out;
}

std::string utf8FromUtf16le(std::string_view bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    // Enough for any input: a single unit gives at most three bytes, a surrogate pair four for its
    // two units.
    out.reserve(units * 3);
    auto unitAt = [&bytes](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = unitAt(i);
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as alone.
        if (isHighSurrogate(unit) && i + 1 < units && isLowSurrogate(unitAt(i + 1))) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            append(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            // The low half is used up; read again, it would add a U+FFFD.
            ++i;
        } else {
            append(out, isHighSurrogate(unit) || isLowSurrogate(unit) ? kReplacement : unit);
        }
    }
    return out;
}

}  // namespace standin::replay
