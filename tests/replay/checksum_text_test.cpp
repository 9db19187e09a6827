// The file's CRC-32 against a plain bitwise one (every length around the
// 16-byte blocks, and the check value of "123456789"), and the two text
// encodings converted to UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "standin/replay/crc32.h"
#include "standin/replay/text_encoding.h"

namespace quiplark_test {
namespace {

using standin::replay::fileChecksum;

// The definition, one bit at a time.
std::uint32_t bitwiseChecksum(const std::string& bytes) {
    std::uint32_t crc = 0x10340DFE;
    for (char byte : bytes) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

TEST(Checksum, MatchesTheBitwiseDefinitionAtEveryLength) {
    std::string bytes;
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(fileChecksum(bytes), bitwiseChecksum(bytes)) << bytes.size() << " bytes";
        bytes += static_cast<char>(i * 37 + 11);
    }
    // Long inputs run in lanes joined at the end: lengths around where that starts, and odd ones past it.
    for (std::size_t length : {4095u, 4096u, 4097u, 4143u, 4144u, 4145u, 65536u + 47u, 1000003u}) {
        std::string longer(length, '\0');
        for (std::size_t i = 0; i < length; ++i) longer[i] = static_cast<char>((i * 2654435761u) >> 13);
        EXPECT_EQ(fileChecksum(longer), bitwiseChecksum(longer)) << length << " bytes";
    }
    EXPECT_EQ(fileChecksum("123456789"), bitwiseChecksum("123456789"));
    EXPECT_EQ(fileChecksum(""), 0xEFCBF201u);  // the start value, inverted
}

TEST(TextEncoding, Windows1252BecomesUtf8) {
    using standin::replay::utf8FromWindows1252;
    EXPECT_EQ(utf8FromWindows1252("Ada"), "Ada");
    EXPECT_EQ(utf8FromWindows1252("\x80 caf\xE9 \x9F"), "\u20AC caf\u00E9 \u0178");
    EXPECT_EQ(utf8FromWindows1252("\x81"), "\u0081");  // undefined in Windows-1252: kept as its control character
}

TEST(TextEncoding, Utf16BecomesUtf8WithLoneSurrogatesReplaced) {
    using standin::replay::utf8FromUtf16le;
    auto le = [](std::u16string units) {
        std::string bytes;
        for (char16_t u : units) bytes += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        return bytes;
    };
    EXPECT_EQ(utf8FromUtf16le(le(u"\u0141ukasz")), "\u0141ukasz");
    EXPECT_EQ(utf8FromUtf16le(le(u"\u30E6\u30AD")), "\u30E6\u30AD");
    EXPECT_EQ(utf8FromUtf16le(le(u"\U0001F600!")), "\U0001F600!");
    EXPECT_EQ(utf8FromUtf16le(le(std::u16string{0xD83D, u'x'})), "\uFFFDx");
    EXPECT_EQ(utf8FromUtf16le(le(std::u16string{0xDE00})), "\uFFFD");
}

}  // namespace
}  // namespace quiplark_test
