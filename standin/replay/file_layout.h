// The layout of a recorded match file: two checked sections (header data and
// body), each a size and a CRC before its bytes, and what the reader takes
// from each: the header's properties, the body's keyframes and tick marks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standin/replay/properties.h"
#include "standin/replay/recorded_match.h"

namespace standin::replay {

struct TickMark {
    std::string description;  // Team0Goal, Team1Save, User, ...
    std::int32_t frame = 0;
};

struct FileContents {
    PropertyList properties;
    std::vector<Keyframe> keyframes;
    std::vector<TickMark> tickMarks;
};

// Checks each section's size and checksum, then reads it: the header, then
// the body. Throws ReadFault at the first fault.
FileContents readFileContents(std::string_view file);

}  // namespace standin::replay
