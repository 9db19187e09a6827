// Bounded little-endian reads over one section of a recorded match.
#include "standin/replay/byte_reader.h"

#include <cstring>
#include <fmt/format.h>

#include "standin/replay/text_encoding.h"

namespace standin::replay {

// Reads little-endian numbers and texts from one section by moving a single position forward. Each
// read goes through take(), which checks the size against the bytes left before it advances; a
// read that does not fit ends in a ReadFault. Lengths and counts that come from the file are
// checked the same way before they are used.
std::string counted(std::size_t count, const char* noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 60;
    std::string shown = "\"";
    for (char c : text.substr(0, kShown)) {
        // Unsigned first: as a signed char, a UTF-8 byte such as 0xC3 would be negative, compare
        // below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? fmt::format("\\x{:02X}", byte) : std::string(1, c);
    }
    return shown + (text.size() > kShown ? "\"..." : "\"");
}

ByteReader::ByteReader(std::string_view bytes, const char* section, std::size_t fileOffset)
    : bytes_(bytes), section_(section), fileOffset_(fileOffset) {}

void ByteReader::fail(const std::string& what) const {
    throw ReadFault(fmt::format("{} (byte {} of the file, in the {})", what, filePosition(), section_));
}

std::string_view ByteReader::take(std::size_t size, const char* what) {
    // Compared with what is left, not as position_ + size, a sum that a huge size could wrap
    // around.
    if (size > remaining())
        fail(fmt::format("{} needs {} bytes, and the {} has {} left", what, size, section_, remaining()));
    const std::string_view part = bytes_.substr(position_, size);
    position_ += size;
    return part;
}

namespace {

std::uint64_t littleEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    // From the last byte down, so the first ends up lowest: 78 56 34 12 gives 0x12345678.
    for (std::size_t i = bytes.size(); i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i - 1]);
    return value;
}

}  // namespace

std::uint32_t ByteReader::u32(const char* what) { return static_cast<std::uint32_t>(littleEndian(take(4, what))); }

std::int32_t ByteReader::i32(const char* what) { return static_cast<std::int32_t>(u32(what)); }

std::uint64_t ByteReader::u64(const char* what) { return littleEndian(take(8, what)); }

float ByteReader::f32(const char* what) {
    const std::uint32_t bits = u32(what);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint8_t ByteReader::byte(const char* what) { return static_cast<std::uint8_t>(take(1, what)[0]); }

std::string ByteReader::text(const char* what) {
    // Taken before the length is read, so the messages point at the start of the text's length
    // field.
    const std::size_t start = filePosition();
    // Widened to 64 bits so that negating the lowest length, -2147483648, cannot overflow.
    const std::int64_t length = i32(what);
    if (length == 0) return {};
    const bool wide = length < 0;
    const std::uint64_t units = static_cast<std::uint64_t>(wide ? -length : length);
    const std::uint64_t size = wide ? 2 * units : units;
    if (size > remaining())
        fail(fmt::format("{} at byte {} says {} bytes, past the end of the {} ({} left)", what, start, size, section_,
                         remaining()));
    const std::string_view body = take(static_cast<std::size_t>(size), what);
    const std::size_t nulSize = wide ? 2 : 1;
    // The length is not 0 here, so the body has room for its NUL. A length of -3 means 6 bytes: 4
    // of characters, then 2 that must be zero.
    if (body.substr(body.size() - nulSize).find_first_not_of('\0') != std::string_view::npos)
        fail(fmt::format("{} at byte {} does not end with a NUL", what, start));
    const std::string_view characters = body.substr(0, body.size() - nulSize);
    return wide ? utf8FromUtf16le(characters) : utf8FromWindows1252(characters);
}

std::size_t ByteReader::count(const char* what, std::size_t itemSize) {
    const std::int32_t value = i32(what);
    if (value < 0) fail(fmt::format("{} is negative ({})", what, value));
    const auto items = static_cast<std::size_t>(value);
    // Divides rather than multiplies, so a large count cannot overflow: with 100 bytes left and
    // items of 12, 8 pass and 9 fail. An itemSize of 0 turns the check off.
    if (itemSize > 0 && items > remaining() / itemSize)
        fail(fmt::format("{} says {}, more than the {} can hold ({} bytes left)", what, items, section_, remaining()));
    return items;
}

void ByteReader::skip(std::size_t size, const char* what) { take(size, what); }

}  // namespace standin::replay
