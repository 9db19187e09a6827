// The recorded match's CRC-32, by slicing over 8 bytes at a time, in lanes.
#include "standin/replay/crc32.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace standin::replay {

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
constexpr std::uint32_t kStart = 0x10340DFE;
constexpr std::uint32_t kFinalXor = 0xFFFFFFFF;
constexpr std::size_t kSlices = 8;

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

// Eight of the file's bytes as one little-endian word (x86-64, the only
// target): one load, which shifts then take apart.
std::uint64_t wordAt(const unsigned char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

std::uint32_t table(std::size_t k, std::uint64_t value) { return kTables[k][value & 0xFF]; }

// One block of 8 bytes: the register meets the first four (most significant
// first), the tables carry each byte's share through the rest of the block.
// Inlined always: a call per block would cost more than the block.
[[gnu::always_inline]] inline std::uint32_t eightBytes(std::uint32_t crc, const unsigned char* p) {
    const std::uint64_t word = wordAt(p);
    crc ^= __builtin_bswap32(static_cast<std::uint32_t>(word));
    return table(7, crc >> 24) ^ table(6, crc >> 16) ^ table(5, crc >> 8) ^ table(4, crc) ^
           table(3, word >> 32) ^ table(2, word >> 40) ^ table(1, word >> 48) ^ table(0, word >> 56);
}

// a(x) * b(x) modulo the polynomial, the register's way round (bit 31 is x^31).
std::uint32_t multiplyModulo(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (int bit = 31; bit >= 0; --bit) {
        product = (product & 0x80000000u) ? (product << 1) ^ kPolynomial : product << 1;
        if ((b >> bit) & 1u) product ^= a;
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial: what running `bytes` zero bytes through
// the register multiplies it by.
std::uint32_t zeroBytesFactor(std::size_t bytes) {
    std::uint32_t factor = 1, power = 0x100;  // x^0, x^8
    for (; bytes > 0; bytes >>= 1, power = multiplyModulo(power, power))
        if (bytes & 1) factor = multiplyModulo(factor, power);
    return factor;
}

// Below this, one lane; above, the lanes' overlap pays for joining them.
constexpr std::size_t kLanesFrom = 4096;
constexpr std::size_t kLanes = 4;

// Equal runs of blocks side by side, so one run's table loads fill the
// others' waits; all but the first start from 0 and are joined after: the
// register is linear, so crc(A B) = crc(A) * x^(8|B|) + crc0(B).
std::uint32_t inLanes(std::uint32_t crc, const unsigned char*& p, std::size_t& left) {
    const std::size_t blocks = left / (kLanes * kSlices);
    const std::size_t laneSize = blocks * kSlices;
    std::array<std::uint32_t, kLanes> lanes{};
    lanes[0] = crc;
    for (std::size_t i = 0; i < blocks; ++i)
#pragma GCC unroll 8
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            lanes[lane] = eightBytes(lanes[lane], p + lane * laneSize + i * kSlices);
    const std::uint32_t factor = zeroBytesFactor(laneSize);
    crc = lanes[0];
    for (std::size_t lane = 1; lane < kLanes; ++lane) crc = multiplyModulo(crc, factor) ^ lanes[lane];
    p += kLanes * laneSize;
    left -= kLanes * laneSize;
    return crc;
}

}  // namespace

std::uint32_t fileChecksum(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    std::uint32_t crc = kStart;
    if (left >= kLanesFrom) crc = inLanes(crc, p, left);
    for (; left >= kSlices; left -= kSlices, p += kSlices) crc = eightBytes(crc, p);
    for (; left > 0; --left, ++p) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ *p];
    return crc ^ kFinalXor;
}

}  // namespace standin::replay
