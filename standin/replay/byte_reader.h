// Reading one section of a recorded match (its header data or its body):
// little-endian numbers and texts, every read checked against the section's
// end first, so nothing is read past the buffer and no length from the file
// is trusted before the bytes behind it are known to be there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace standin::replay {

// The first fault found in a file, as its message says it. Thrown inside the
// reader only; the reader's callers get a common::Failure.
struct ReadFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "1 byte", "2 bytes": a count and its noun, for messages.
std::string counted(std::size_t count, const char* noun);
// A text from the file as a message shows it: in quotes, control characters
// as \xNN (so the message stays one line), cut after 60 bytes.
std::string quoted(std::string_view text);

class ByteReader {
public:
    // `section` names the part in messages ("header", "body"); `fileOffset`
    // is where `bytes` starts in the file, so messages give file positions.
    ByteReader(std::string_view bytes, const char* section, std::size_t fileOffset);

    std::int32_t i32(const char* what);
    std::uint32_t u32(const char* what);
    std::uint64_t u64(const char* what);
    float f32(const char* what);
    std::uint8_t byte(const char* what);
    // A text: i32 length N; N > 0 Windows-1252 bytes, N < 0 UTF-16LE units,
    // each ended by a NUL (dropped); N = 0 empty. Given as UTF-8.
    std::string text(const char* what);
    // A count of items that follow, each at least `itemSize` bytes: refused
    // when negative or when the section cannot hold that many.
    std::size_t count(const char* what, std::size_t itemSize);
    void skip(std::size_t size, const char* what);

    std::size_t remaining() const { return bytes_.size() - position_; }
    // The position in the file of the next byte.
    std::size_t filePosition() const { return fileOffset_ + position_; }
    [[noreturn]] void fail(const std::string& what) const;

private:
    std::string_view take(std::size_t size, const char* what);

    std::string_view bytes_;
    const char* section_;
    std::size_t fileOffset_;
    std::size_t position_ = 0;
};

}  // namespace standin::replay
