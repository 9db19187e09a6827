// The words of a match, as one table: each match event's name, the
// arguments it takes with the match-script fields they come from, the
// script's own fields, the sides and the stat names the host's parts name.
// Written nowhere else: the match commands (game/match_commands.h), the
// script's reader and writer, the step from a recorded match and the
// window's buttons all take them from here. Header only, so every part may
// use it without linking anything.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace standin {

enum class MatchEvent { kMatchStart, kMatchEnd, kRoundStart, kGoal, kTicker, kStat };

enum class ArgumentKind {
    kName,        // a player's name: any word, quoted in a console line
    kStat,        // a stat event's name, such as Demolish or FirstTouch
    kHumanOrBot,  // human or bot
    kPlayer,      // human, bot or none (an address that is no player)
};

struct MatchArgument {
    const char* field;     // its match-script field
    ArgumentKind kind;
    const char* fallback;  // its value when left out; nullptr when it is required
};

struct MatchEventWords {
    MatchEvent event;
    const char* name;  // the console command and the script's "event"
    std::vector<MatchArgument> arguments;
    bool inScripts;    // a match script's "event" (match_start comes from "players")
};

// The sides a PLAYER word names.
constexpr const char* kHuman = "human";
constexpr const char* kBot = "bot";
constexpr const char* kNoPlayer = "none";

// The names of a match that names none.
constexpr const char* kDefaultHumanName = "Player";
constexpr const char* kDefaultBotName = "Bot";

// The game's stat events that the host's parts name.
namespace stats {
constexpr const char* kGoal = "Goal";
constexpr const char* kOwnGoal = "OwnGoal";
constexpr const char* kDemolish = "Demolish";
constexpr const char* kSave = "Save";
constexpr const char* kCenter = "Center";
constexpr const char* kFirstTouch = "FirstTouch";
constexpr const char* kClear = "Clear";
}  // namespace stats

// A match script's own fields.
namespace field {
constexpr const char* kPlayers = "players";
constexpr const char* kEntries = "entries";
constexpr const char* kAtMs = "at_ms";
constexpr const char* kEvent = "event";
constexpr const char* kType = "type";
}  // namespace field

// Every match event, in the order help lists them.
inline const std::vector<MatchEventWords>& matchEvents() {
    using enum ArgumentKind;
    static const std::vector<MatchEventWords> events = {
        {MatchEvent::kMatchStart, "match_start",
         {{kHuman, kName, kDefaultHumanName}, {kBot, kName, kDefaultBotName}}, false},
        {MatchEvent::kMatchEnd, "match_end", {}, true},
        {MatchEvent::kRoundStart, "round_start", {}, true},
        {MatchEvent::kGoal, "goal", {{"player", kHumanOrBot, nullptr}}, true},
        {MatchEvent::kTicker, "ticker", {{"name", kStat, nullptr}, {"receiver", kPlayer, nullptr}, {"victim", kPlayer, kNoPlayer}},
         true},
        {MatchEvent::kStat, "stat", {{"name", kStat, nullptr}, {"player", kPlayer, kNoPlayer}}, true},
    };
    return events;
}

inline const MatchEventWords& wordsOf(MatchEvent event) {
    const auto& events = matchEvents();
    return *std::find_if(events.begin(), events.end(), [&](const MatchEventWords& w) { return w.event == event; });
}

// nullptr: no match event has that name.
inline const MatchEventWords* findMatchEvent(std::string_view name) {
    const auto& events = matchEvents();
    auto found = std::find_if(events.begin(), events.end(), [&](const MatchEventWords& w) { return w.name == name; });
    return found == events.end() ? nullptr : &*found;
}

}  // namespace standin
