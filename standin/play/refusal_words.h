// Why a recorded match is refused, in a player's words: what is wrong and
// what to do, with the reader's exact fault (byte figures and all) after it
// in brackets, for whoever looks into it.
#pragma once

#include <string>

namespace standin {

// Where the game keeps the matches a player records, as the advice names it.
inline constexpr const char* kDemosFolder = "Documents\\My Games\\Rocket League\\TAGame\\Demos\\";

// The reader's `fault` (standin/replay/) as the player reads it:
//   the file is incomplete: ...; copy it again from the game's Demos folder, ... (cut short: ...)
std::string recordedMatchRefusal(const std::string& fault);

// A file named .replay that holds no recorded match at all.
std::string notARecordedMatch();

// "a recorded match is a .replay file the game saves in its Demos folder (...)".
std::string whatARecordedMatchIs();

}  // namespace standin
