// A match script told as a list of lines a reader can check by eye: the
// players, then each entry's time in milliseconds and what it does, with the
// running score (the human's first) after each goal and at the end.
#pragma once

#include <string>
#include <vector>

#include "standin/script/match_script.h"

namespace quiplark_test {

inline std::vector<std::string> scriptEvents(const standin::MatchScript& script) {
    using standin::MatchEvent;
    std::vector<std::string> events = {script.humanName + " against " + script.botName + " (the bot)"};
    int human = 0, bot = 0;
    auto name = [&script](const std::string& side) { return side == standin::kHuman ? script.humanName : script.botName; };
    auto score = [&] { return std::to_string(human) + " - " + std::to_string(bot); };
    auto told = [&](const standin::MatchEntry& entry) -> std::string {
        const std::vector<std::string>& arguments = entry.arguments;
        switch (entry.event) {
        case MatchEvent::kGoal:
            (arguments[0] == standin::kHuman ? human : bot) += 1;
            return "goal by " + name(arguments[0]) + ", " + score();
        case MatchEvent::kTicker:
            if (arguments[0] == standin::stats::kSave) return "save by " + name(arguments[1]);
            if (arguments[0] == standin::stats::kOwnGoal) return "own goal by " + name(arguments[1]);
            break;
        case MatchEvent::kRoundStart: return "round starts";
        case MatchEvent::kMatchEnd: return "match ends: " + script.humanName + " " + score() + " " + script.botName;
        default: break;
        }
        return standin::wordsOf(entry.event).name;
    };
    for (const standin::MatchEntry& entry : script.entries)
        events.push_back(std::to_string(entry.atMs) + " " + (entry.typed ? "types " + entry.typedLine : told(entry)));
    return events;
}

}  // namespace quiplark_test
