// Match events in plain words, for the "[match]" lines: what a match host
// command did, told with the players' names and the score, and the match
// time it happened at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/game/world.h"

namespace standin {

// What the host command `words` did, given the match before and after it
// ran; nullopt when it is no match event, or no match was being played.
std::optional<std::string> describeMatchEvent(const std::vector<std::string>& words, const MatchSnapshot& before,
                                              const MatchSnapshot& after);

// "M:SS.s": `frames` game-loop frames at `framesPerSecond`, tenths cut off.
std::string formatMatchTime(std::uint64_t frames, int framesPerSecond);

}  // namespace standin
