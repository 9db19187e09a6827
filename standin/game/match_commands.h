// The match's commands, as one table: for each match event (its name and
// arguments are the vocabulary's, script/match_vocabulary.h), how help
// shows it, what a wrong count of arguments is told, what it does to the
// match, and how its "[match]" line reads.
//
// Read by the host's dispatcher and help (host_commands.cpp), the window's
// buttons (gui/match_window.cpp) and the match-script player
// (script/match_player.cpp); a new match event is one entry here and one in
// the vocabulary. quit, wait and help are the input's commands, not the
// match's (console/input_commands.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/game/world.h"
#include "standin/script/match_vocabulary.h"

namespace standin {

// What a match command may do: change the match, and run game functions
// (whose hooks the plugin has).
struct MatchActions {
    World& world;
    std::function<void(const char* function, std::vector<std::uintptr_t> params)> runGameFunction;
};

// A command's arguments, those left out given their fallback.
using MatchArguments = std::vector<std::string>;

struct MatchCommand {
    MatchEvent event;
    const char* help;   // help's line
    const char* usage;  // what a wrong count of arguments is told
    void (*run)(MatchActions& actions, const MatchArguments& arguments);
    // The "[match]" text, from the match before and after it ran; nullopt
    // when it told nothing (no match was being played).
    std::optional<std::string> (*describe)(const MatchArguments& arguments, const MatchSnapshot& before,
                                           const MatchSnapshot& after);

    const char* name() const { return wordsOf(event).name; }
    const std::vector<MatchArgument>& arguments() const { return wordsOf(event).arguments; }
};

// Every match command, in the order help lists them.
const std::vector<MatchCommand>& matchCommands();
const MatchCommand* findMatchCommand(std::string_view name);
const MatchCommand& matchCommand(MatchEvent event);

// The arguments of the typed `words` (the name first), the left-out ones
// given their fallback; throws std::invalid_argument with the usage when
// their count is wrong.
MatchArguments matchArgumentsOf(const MatchCommand& command, const std::vector<std::string>& words);

// The console line that runs `command` with `arguments`: names quoted, the
// other words as they are.
std::string matchLine(const MatchCommand& command, const MatchArguments& arguments);

// What a match command's console line will do, in the "[match]" line's words
// for `match` as it is now, without the score it will leave ("goal by Ada");
// a line that is no match command as it stands.
std::string describeComing(const std::string& line, const MatchSnapshot& match);
// The same for `command` with all its `arguments`.
std::string describeComing(const MatchCommand& command, const MatchArguments& arguments, const MatchSnapshot& match);

// "M:SS.s": `frames` game-loop frames at `framesPerSecond`, tenths cut off.
std::string formatMatchTime(std::uint64_t frames, int framesPerSecond);

}  // namespace standin
