// Plays a match script through the host: starts the match, then types each
// entry's console line when the game loop reaches its time.
#pragma once

#include "standin/game/match_script.h"
#include "standin/host.h"

namespace standin {

// Plays the script to its end. False when an entry typed `quit`.
bool playMatchScript(Host& host, const MatchScript& script);

}  // namespace standin
