// Reading match scripts: a JSON file naming the two players and a list of
// timed entries, each a match event or a line the player types.
//
//   { "players": { "human": "Ada", "bot": "Zephyr" },
//     "entries": [
//       { "at_ms": 500,  "event": "goal", "player": "human" },
//       { "at_ms": 900,  "event": "ticker", "name": "Demolish", "receiver": "bot", "victim": "human" },
//       { "at_ms": 1200, "event": "stat", "name": "FirstTouch", "player": "bot" },
//       { "at_ms": 1500, "event": "round_start" },
//       { "at_ms": 2000, "type": "SendMessage nice one" },
//       { "at_ms": 9000, "event": "match_end" } ] }
//
// The match starts (with its first round) at 0 ms. "type" is a console line
// as the player would type it. Entries run in the order of their times.
// "players" may be left out (Player and Bot), so may "victim" and a stat's
// "player" (none). A script is checked whole before it is played: its
// fields, their kinds, the times (0 to 2147483647) and the players (human,
// bot, and none where an address that is no player is allowed).
#pragma once

#include <string>

#include "common/checked.h"
#include "standin/script/match_script.h"

namespace standin {

// Reads and checks a script's text; the error is the place of the first
// fault: "entry 3, "player": must be human or bot, not "alien"" (entries
// count from 1). The --match file's loader (match_file.h) puts
// "match script FILE: " before it.
common::Checked<MatchScript> parseMatchScript(const std::string& text);

}  // namespace standin
