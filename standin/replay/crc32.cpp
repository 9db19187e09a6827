// The recorded match's CRC-32, by slicing over 16 bytes at a time.
#include "standin/replay/crc32.h"

#include <array>
#include <cstddef>

namespace standin::replay {

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
constexpr std::uint32_t kStart = 0x10340DFE;
constexpr std::uint32_t kFinalXor = 0xFFFFFFFF;
constexpr std::size_t kSlices = 16;

using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// tables[0][b]: the remainder of byte b at the top of the register, shifted
// through 8 bits; tables[k][b]: the same byte followed by k zero bytes.
constexpr Tables makeTables() {
    Tables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : crc << 1;
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < kSlices; ++k)
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous << 8) ^ tables[0][previous >> 24];
        }
    return tables;
}

constexpr Tables kTables = makeTables();

std::uint8_t byteAt(const unsigned char* p, std::size_t i) { return p[i]; }

std::uint32_t bigEndianAt(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// One block of 16 bytes: the register meets the first four, the tables
// carry each byte's share through the rest of the block.
std::uint32_t sixteenBytes(std::uint32_t crc, const unsigned char* p) {
    crc ^= bigEndianAt(p);
    std::uint32_t next = kTables[15][crc >> 24] ^ kTables[14][(crc >> 16) & 0xFF] ^ kTables[13][(crc >> 8) & 0xFF] ^
                         kTables[12][crc & 0xFF];
    for (std::size_t i = 4; i < kSlices; ++i) next ^= kTables[kSlices - 1 - i][byteAt(p, i)];
    return next;
}

}  // namespace

std::uint32_t fileChecksum(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    std::uint32_t crc = kStart;
    for (; left >= kSlices; left -= kSlices, p += kSlices) crc = sixteenBytes(crc, p);
    for (; left > 0; --left, ++p) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ *p];
    return crc ^ kFinalXor;
}

}  // namespace standin::replay
