// From what a recorded match file holds (header properties, tick marks) to
// the match it describes: the two players, the goals, the saves, the final
// score and who recorded it.
#pragma once

#include "standin/replay/file_layout.h"
#include "standin/replay/recorded_match.h"

namespace standin::replay {

// Throws ReadFault when the match is not between exactly two players on
// different teams, a goal's scorer is not one of them, or nothing happens
// (no goal and no save).
RecordedMatch matchFrom(FileContents contents);

}  // namespace standin::replay
