// The two encodings of a recorded match's texts, converted to UTF-8:
// Windows-1252 (one byte a character) and UTF-16LE (non-Latin names).
#pragma once

#include <string>
#include <string_view>

namespace standin::replay {

// Every byte is a character; the five bytes Windows-1252 leaves undefined
// stand for the control characters of the same number, as Windows reads them.
std::string utf8FromWindows1252(std::string_view bytes);

// `bytes` holds whole little-endian code units. A surrogate without its
// partner becomes U+FFFD, so the result is always valid UTF-8.
std::string utf8FromUtf16le(std::string_view bytes);

}  // namespace standin::replay
