// The checksum of a recorded match's header and body: a CRC-32 with the
// polynomial 0x04C11DB7, fed most significant bit first (not reflected),
// starting from 0x10340DFE and ended by an XOR with 0xFFFFFFFF. Computed 8
// bytes at a time through tables (slicing), long inputs as four lanes side by
// side joined at the end: a file of a few MB costs about what zlib's crc32
// costs, well under a millisecond.
#pragma once

#include <cstdint>
#include <string_view>

namespace standin::replay {

std::uint32_t fileChecksum(std::string_view bytes);

}  // namespace standin::replay
