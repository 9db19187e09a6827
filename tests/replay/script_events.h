// A match script told as a list of lines a reader can check by eye: the
// players, then each entry's time in milliseconds and what it does, with the
// running score (the human's first) after each goal and at the end.
#pragma once

#include <string>
#include <vector>

#include "standin/console/command_line.h"
#include "standin/game/match_script.h"

namespace quiplark_test {

inline std::vector<std::string> scriptEvents(const standin::MatchScript& script) {
    std::vector<std::string> events = {script.humanName + " against " + script.botName + " (the bot)"};
    int human = 0, bot = 0;
    auto name = [&script](const std::string& side) { return side == "human" ? script.humanName : script.botName; };
    auto score = [&] { return std::to_string(human) + " - " + std::to_string(bot); };
    for (const standin::MatchEntry& entry : script.entries) {
        const std::vector<std::string> words = standin::splitCommandLine(entry.line);
        std::string what = entry.line;
        if (words[0] == "goal") {
            (words[1] == "human" ? human : bot) += 1;
            what = "goal by " + name(words[1]) + ", " + score();
        } else if (words[0] == "ticker" && words[1] == "Save") {
            what = "save by " + name(words[2]);
        } else if (words[0] == "ticker" && words[1] == "OwnGoal") {
            what = "own goal by " + name(words[2]);
        } else if (words[0] == "round_start") {
            what = "round starts";
        } else if (words[0] == "match_end") {
            what = "match ends: " + script.humanName + " " + score() + " " + script.botName;
        }
        events.push_back(std::to_string(entry.atMs) + " " + what);
    }
    return events;
}

}  // namespace quiplark_test
