// Plays a match script through the host: starts the match, then, when the
// game loop reaches each entry's time, runs its match event or types its line.
#pragma once

#include "standin/script/match_script.h"
#include "standin/host.h"

namespace standin {

// Plays the script to its end. False when an entry typed `quit`.
bool playMatchScript(Host& host, const MatchScript& script);

}  // namespace standin
