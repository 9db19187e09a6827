// The --match file, told apart by its content: a match script (JSON) is
// read as it is; a recorded match (the game's .replay file) is read, checked
// and turned into the match script it is played as (standin/replay/), in
// memory, and written as JSON only for --print-script.
#pragma once

#include <string>

#include "common/checked.h"
#include "standin/script/match_script.h"

namespace standin {

struct MatchToPlay {
    MatchScript script;      // read and checked
    std::string sourceText;  // a match script's own text; empty for a recorded match
    std::string note;        // a recorded match's remark for standard error (its score), or empty
};

// What --print-script writes, the script as played: a match script as its
// file gives it, a recorded match's script written as JSON.
std::string printedScript(const MatchToPlay& match);

// `botName`: --bot, empty when not given; only a recorded match takes one.
// The failure names the file: "recorded match FILE: the body's checksum ...".
common::Checked<MatchToPlay> loadMatch(const std::string& path, const std::string& botName);

}  // namespace standin
