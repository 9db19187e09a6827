// Writing a match script as the JSON text the reader takes: the players on
// the first line, then one entry a line, each with its time, its event and
// the arguments that are not their fallback (or the line it types). What
// --print-script writes for a recorded match.
#pragma once

#include <string>

#include "standin/script/match_script.h"

namespace standin {

std::string matchScriptText(const MatchScript& script);

}  // namespace standin
