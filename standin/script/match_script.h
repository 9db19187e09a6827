// Match scripts in memory: the two players and a list of timed entries, each
// a match event with its arguments or a line the player types, played frame
// by frame on the game loop (match_player.h). A script comes from a JSON file
// (script_reader.h) or from a recorded match (standin/replay/recorded_script.h),
// and is written back as JSON by script_writer.h.
#pragma once

#include <string>
#include <vector>

#include "standin/script/match_vocabulary.h"

namespace standin {

struct MatchEntry {
    long long atMs = 0;
    bool typed = false;      // a "type" entry: the player types `typedLine`
    std::string typedLine;
    MatchEvent event = MatchEvent::kMatchEnd;  // otherwise the match event, with
    std::vector<std::string> arguments;        // every argument, left-out ones their fallback

    bool operator==(const MatchEntry&) const = default;
};

struct MatchScript {
    std::string humanName = kDefaultHumanName;
    std::string botName = kDefaultBotName;
    std::vector<MatchEntry> entries;  // sorted by time

    bool operator==(const MatchScript&) const = default;
};

// The entry that types `line` / that makes `event` happen.
inline MatchEntry typedEntry(long long atMs, std::string line) { return {atMs, true, std::move(line), {}, {}}; }
inline MatchEntry eventEntry(long long atMs, MatchEvent event, std::vector<std::string> arguments = {}) {
    return {atMs, false, {}, event, std::move(arguments)};
}

}  // namespace standin
