// The recorded match's byte reader at the end of its section: each
// fixed-size read takes exactly the bytes it needs when they are there, and
// is refused, naming what it needed, when the section ends one byte short
// (a body ending 3 bytes into a 4-byte frame number must not be read as one).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "standin/replay/byte_reader.h"

namespace quiplark_test {
namespace {

using standin::replay::ByteReader;
using standin::replay::ReadFault;

struct FixedRead {
    const char* name;
    std::size_t size;
    std::function<void(ByteReader&)> read;
};

const std::vector<FixedRead> kFixedReads = {
    {"i32", 4, [](ByteReader& reader) { reader.i32("the frame"); }},
    {"u32", 4, [](ByteReader& reader) { reader.u32("the frame"); }},
    {"f32", 4, [](ByteReader& reader) { reader.f32("the frame"); }},
    {"u64", 8, [](ByteReader& reader) { reader.u64("the frame"); }},
    {"byte", 1, [](ByteReader& reader) { reader.byte("the frame"); }},
    {"skip", 6, [](ByteReader& reader) { reader.skip(6, "the frame"); }},
    // A text's length, then its bytes: "ab" and its NUL.
    {"text", 7, [](ByteReader& reader) { reader.text("the frame"); }},
};

// `size` bytes of a section that a read of `size` takes whole: a text's are its length 3, "ab" and its NUL.
std::string sectionFor(const FixedRead& read, std::size_t size) {
    std::string bytes(size, '\x01');
    if (std::string(read.name) == "text") bytes = std::string("\x03\0\0\0ab\0", 7).substr(0, size);
    return bytes;
}

TEST(ByteReader, EachFixedSizeReadTakesItsBytesAtTheEndAndIsRefusedOneByteShort) {
    for (const FixedRead& read : kFixedReads) {
        SCOPED_TRACE(read.name);
        // After a byte of something else, so the end is not the section's start.
        const std::string whole = "x" + sectionFor(read, read.size);
        ByteReader exact(whole, "body", 100);
        exact.byte("a lead byte");
        EXPECT_NO_THROW(read.read(exact));
        EXPECT_EQ(exact.remaining(), 0u);
        EXPECT_EQ(exact.filePosition(), 100 + whole.size());

        const std::string shortOne = whole.substr(0, whole.size() - 1);
        ByteReader cut(shortOne, "body", 100);
        cut.byte("a lead byte");
        try {
            read.read(cut);
            ADD_FAILURE() << "a read past the section's end was taken";
        } catch (const ReadFault& fault) {
            const std::string message = fault.what();
            EXPECT_NE(message.find("the frame"), std::string::npos) << message;
            EXPECT_NE(message.find("the body"), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace quiplark_test
