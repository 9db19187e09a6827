// Telling match events in words.
#include "standin/match_events.h"

#include <cctype>
#include <fmt/format.h>

namespace standin {

namespace {

// The name a command's PLAYER word stands for in `match`.
std::string nameOf(const std::string& player, const MatchSnapshot& match) {
    // Any other word, "none" included, gives an empty name, which describeStat takes as no player
    // or no victim.
    if (player == "human") return match.human;
    if (player == "bot") return match.bot;
    return "";
}

std::string score(const MatchSnapshot& match) { return fmt::format("{} - {}", match.humanScore, match.botScore); }

// "FirstTouch" -> "first touch": the game's stat names as words.
std::string statWords(const std::string& name) {
    std::string words;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A space goes only where a capital follows a character that is not one, so a run of
        // capitals stays one word: "MVP" becomes "mvp". The unsigned char casts matter because
        // isupper is undefined for negative values.
        if (std::isupper(c) && i > 0 && !std::isupper(static_cast<unsigned char>(name[i - 1]))) words += ' ';
        words += static_cast<char>(std::tolower(c));
    }
    return words;
}

// A stat event (ticker or stat) by `player`, against `victim` if any.
std::string describeStat(const std::string& stat, const std::string& player, const std::string& victim,
                         const MatchSnapshot& match) {
    // A demolition without a named player falls through to the general wording, "demolish by no
    // player".
    if (stat == "Demolish" && !player.empty())
        return player + " demolishes " + (victim.empty() ? std::string("no one") : victim);
    std::string text = statWords(stat) + (player.empty() ? " by no player" : " by " + player);
    if (!victim.empty()) text += " on " + victim;
    if (stat == "Goal") text += ", " + score(match);
    return text;
}

// For words a command may leave out: a missing one reads as "none", which nameOf turns into an
// empty name, where at() would throw.
std::string wordAt(const std::vector<std::string>& words, std::size_t index) {
    return index < words.size() ? words[index] : "none";
}

}  // namespace

std::optional<std::string> describeMatchEvent(const std::vector<std::string>& words, const MatchSnapshot& before,
                                              const MatchSnapshot& after) {
    // `words` must hold at least the command, as at() throws on an empty list.
    const std::string& command = words.at(0);
    if (command == "match_start") return "match starts: " + after.human + " against " + after.bot;
    if (command == "match_end") {
        // The end is told from `before`, the match as it stood while still being played, so an end
        // without a match says nothing.
        if (!before.inMatch) return std::nullopt;
        return fmt::format("match ends: {} {} - {} {}", before.human, before.humanScore, before.botScore, before.bot);
    }
    // The events below are told from `after`, so a goal's line carries the score that already
    // counts it.
    if (!after.inMatch) return std::nullopt;
    if (command == "round_start") return "round starts";
    if (command == "goal") return "goal by " + nameOf(words.at(1), after) + ", " + score(after);
    if (command == "ticker")
        return describeStat(words.at(1), nameOf(words.at(2), after), nameOf(wordAt(words, 3), after), after);
    if (command == "stat") return describeStat(words.at(1), nameOf(wordAt(words, 2), after), "", after);
    return std::nullopt;
}

std::string formatMatchTime(std::uint64_t frames, int framesPerSecond) {
    // Multiplying before dividing keeps the tenths: 7475 frames at 120 a second give 622 tenths,
    // told as "1:02.2". A rate of zero or less is taken as 1, to avoid dividing by zero.
    const std::uint64_t tenths = frames * 10 / static_cast<std::uint64_t>(framesPerSecond > 0 ? framesPerSecond : 1);
    return fmt::format("{}:{:02}.{}", tenths / 600, tenths / 10 % 60, tenths % 10);
}

}  // namespace standin
