// The match commands' table, and telling what each did in words.
#include "standin/game/match_commands.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <stdexcept>

#include "standin/console/command_line.h"

namespace standin {

namespace {

// Turns typed match commands into changes of the simulated match, and tells in words what they
// did. matchArgumentsOf() checks and completes a line's words, the table entry's run function acts
// on the World and may run game functions through MatchActions, and its describe function words
// the outcome from snapshots of before and after. The run and describe functions index their
// arguments unchecked, so they need the complete list that matchArgumentsOf() gives. matchLine()
// goes the other way, from arguments back to a console line, and describeComing() words a command
// without running it.
const char* const kStatTickerFunction = "Function TAGame.GFxHUD_TA.HandleStatTickerMessage";
const char* const kStatEventFunction = "Function TAGame.GFxHUD_TA.HandleStatEvent";
const char* const kRoundStartFunction = "Function TAGame.GameMetrics_TA.StartRound";

// PLAYER is human, bot or none; none passes an address that is no PRI.
std::uintptr_t playerAddress(World& world, const std::string& player) {
    // Answered before the match is looked at, so a command that names only none also works when no
    // match is being played.
    if (player == kNoPlayer) return 0;
    if (player != kHuman && player != kBot) throw std::invalid_argument("PLAYER must be human, bot or none, not " + player);
    if (!world.inMatch()) throw std::runtime_error("no match is being played (type match_start)");
    return addressOf(player == kHuman ? world.human() : world.bot());
}

// What each command does to the match.

void startMatch(MatchActions& actions, const MatchArguments& arguments) {
    // The match comes first, so that hooks of the round's start already find the new players and
    // teams in the World.
    actions.world.startMatch(arguments[0], arguments[1]);
    actions.runGameFunction(kRoundStartFunction, {});
}

// Runs no game function. Without a match there is nothing to clear, and toldEnd() then tells
// nothing.
void endMatch(MatchActions& actions, const MatchArguments&) { actions.world.endMatch(); }

void startRound(MatchActions& actions, const MatchArguments&) { actions.runGameFunction(kRoundStartFunction, {}); }

void scoreGoal(MatchActions& actions, const MatchArguments& arguments) {
    const std::string& side = arguments[0];
    // playerAddress() would let none through as 0, and the lines below take whatever is not human
    // for the bot, so none has to be refused here.
    if (side != kHuman && side != kBot) throw std::invalid_argument("usage: goal human|bot");
    World& world = actions.world;
    std::uintptr_t scorer = playerAddress(world, side);
    std::uintptr_t other = playerAddress(world, side == kHuman ? kBot : kHuman);
    // Team 0 is the human's, team 1 the bot's. The playerAddress() calls above throw when no match
    // is on, before any score changes. The point is added before the ticker runs, so its hooks
    // read the new score.
    world.team(side == kHuman ? 0 : 1)->score += 1;
    actions.runGameFunction(kStatTickerFunction, {scorer, other, addressOf(world.statEvent(stats::kGoal))});
}

void showTicker(MatchActions& actions, const MatchArguments& arguments) {
    World& world = actions.world;
    // Both words are resolved before anything changes: a wrong VICTIM throws with the score
    // untouched.
    std::uintptr_t receiver = playerAddress(world, arguments[1]);
    std::uintptr_t victim = playerAddress(world, arguments[2]);
    // The stat ticker's own goal, as the game counts it: a point for the other side.
    if (arguments[0] == stats::kOwnGoal && receiver != 0) world.team(arguments[1] == kHuman ? 1 : 0)->score += 1;
    // The parameters are receiver, victim and event, in that order, with 0 for none. A plain goal
    // shown this way adds no point, unlike the goal command.
    actions.runGameFunction(kStatTickerFunction, {receiver, victim, addressOf(world.statEvent(arguments[0]))});
}

void happenStat(MatchActions& actions, const MatchArguments& arguments) {
    World& world = actions.world;
    std::uintptr_t player = playerAddress(world, arguments[1]);
    // Two parameters only, the player and the event: a stat event carries no victim.
    actions.runGameFunction(kStatEventFunction, {player, addressOf(world.statEvent(arguments[0]))});
}

// How each reads in a "[match]" line.

// The name a command's PLAYER word stands for in `match`.
std::string nameOf(const std::string& player, const MatchSnapshot& match) {
    if (player == kHuman) return match.human;
    if (player == kBot) return match.bot;
    // none becomes an empty name, which describeStat() words as "by no player" or, for a victim,
    // leaves out.
    return "";
}

// ", 1 - 0" after an event that scored; nothing before it, when the score is not known yet.
std::string scoreAfter(const MatchSnapshot& match) {
    return match.scoreKnown ? fmt::format(", {} - {}", match.humanScore, match.botScore) : "";
}

// "FirstTouch" -> "first touch": the game's stat names as words.
std::string statWords(const std::string& name) {
    std::string words;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The character functions are undefined for negative values, which a plain char may hold
        // for non-ASCII text.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A space goes in only where a capital follows a character that is no capital: "EpicSave"
        // gives "epic save", while a run such as "MVP" stays one word, "mvp".
        if (std::isupper(c) && i > 0 && !std::isupper(static_cast<unsigned char>(name[i - 1]))) words += ' ';
        words += static_cast<char>(std::tolower(c));
    }
    return words;
}

// A stat event (ticker or stat) by `player`, against `victim` if any.
std::string describeStat(const std::string& stat, const std::string& player, const std::string& victim,
                         const MatchSnapshot& match) {
    // A demolition without a player falls through to the general wording below.
    if (stat == stats::kDemolish && !player.empty())
        return player + " demolishes " + (victim.empty() ? std::string("no one") : victim);
    std::string text = statWords(stat) + (player.empty() ? " by no player" : " by " + player);
    if (!victim.empty()) text += " on " + victim;
    // Only a goal gets the score here; toldTicker() adds it for an own goal, which moves the score
    // only when it has a receiver.
    if (stat == stats::kGoal) text += scoreAfter(match);
    return text;
}

std::optional<std::string> toldStart(const MatchArguments&, const MatchSnapshot&, const MatchSnapshot& after) {
    // The names come from the snapshot after, since the command itself sets them.
    return "match starts: " + after.human + " against " + after.bot;
}

std::optional<std::string> toldEnd(const MatchArguments&, const MatchSnapshot& before, const MatchSnapshot&) {
    // Ending the match clears its players and scores, so both the test and the text use the
    // snapshot before.
    if (!before.inMatch) return std::nullopt;
    return fmt::format("match ends: {} {} - {} {}", before.human, before.humanScore, before.botScore, before.bot);
}

std::optional<std::string> toldRound(const MatchArguments&, const MatchSnapshot&, const MatchSnapshot& after) {
    // startRound() runs its game function with or without a match, but the round is told only when
    // one is on.
    if (!after.inMatch) return std::nullopt;
    return "round starts";
}

std::optional<std::string> toldGoal(const MatchArguments& arguments, const MatchSnapshot&, const MatchSnapshot& after) {
    if (!after.inMatch) return std::nullopt;
    return "goal by " + nameOf(arguments[0], after) + scoreAfter(after);
}

std::optional<std::string> toldTicker(const MatchArguments& arguments, const MatchSnapshot&, const MatchSnapshot& after) {
    if (!after.inMatch) return std::nullopt;
    const std::string receiver = nameOf(arguments[1], after);
    const std::string text = describeStat(arguments[0], receiver, nameOf(arguments[2], after), after);
    // An own goal moved the score: it is told, as after a goal.
    return arguments[0] == stats::kOwnGoal && !receiver.empty() ? text + scoreAfter(after) : text;
}

std::optional<std::string> toldStat(const MatchArguments& arguments, const MatchSnapshot&, const MatchSnapshot& after) {
    if (!after.inMatch) return std::nullopt;
    return describeStat(arguments[0], nameOf(arguments[1], after), "", after);
}

// A word that splitCommandLine() would not give back as it is: empty, or
// holding a character that ends a word there or a quote or backslash.
bool needsQuotes(const std::string& word) {
    // These are the characters with a meaning to splitCommandLine(); an empty word would vanish
    // from the line if it were not quoted.
    return word.empty() || word.find_first_of(" \t\r\n\"\\") != std::string::npos;
}

}  // namespace

// The table is built on the first call and never changes, so the pointers and references the
// lookups below hand out stay valid while the program runs.
const std::vector<MatchCommand>& matchCommands() {
    using enum MatchEvent;
    // In the vocabulary's order, which help keeps.
    static const std::vector<MatchCommand> commands = {
        {kMatchStart,
         "match_start [HUMAN [BOT]]: starts a one-against-one match (default names Player and Bot) and its first round",
         "match_start [HUMAN [BOT]]", startMatch, toldStart},
        {kMatchEnd, "match_end: ends the match", "match_end", endMatch, toldEnd},
        {kRoundStart, "round_start: starts a round (kick-off)", "round_start", startRound, toldRound},
        {kGoal, "goal human|bot: the human or the bot scores", "goal human|bot", scoreGoal, toldGoal},
        {kTicker,
         "ticker NAME RECEIVER [VICTIM]: the stat ticker shows event NAME (RECEIVER, VICTIM: human, bot or none; VICTIM "
         "none when left out)",
         "ticker NAME RECEIVER [VICTIM] (RECEIVER, VICTIM: human, bot or none)", showTicker, toldTicker},
        {kStat, "stat NAME [PLAYER]: stat event NAME happens to PLAYER (human, bot or none, the default)",
         "stat NAME [PLAYER] (PLAYER: human, bot or none)", happenStat, toldStat},
    };
    return commands;
}

const MatchCommand* findMatchCommand(std::string_view name) {
    const auto& commands = matchCommands();
    // The comparison is by content and exact case; an unknown name gives null, which callers must
    // test.
    auto found = std::find_if(commands.begin(), commands.end(), [&](const MatchCommand& c) { return c.name() == name; });
    return found == commands.end() ? nullptr : &*found;
}

const MatchCommand& matchCommand(MatchEvent event) {
    const auto& commands = matchCommands();
    // The result is dereferenced without a test, so each MatchEvent value passed here must have an
    // entry in the table.
    return *std::find_if(commands.begin(), commands.end(), [&](const MatchCommand& c) { return c.event == event; });
}

MatchArguments matchArgumentsOf(const MatchCommand& command, const std::vector<std::string>& words) {
    const std::size_t given = words.empty() ? 0 : words.size() - 1;
    const std::vector<MatchArgument>& expected = command.arguments();
    // An argument is required when it has no fallback. Fallbacks are filled in by position at the
    // end, so optional arguments must come after the required ones in the vocabulary.
    const auto required = static_cast<std::size_t>(
        std::count_if(expected.begin(), expected.end(), [](const MatchArgument& a) { return a.fallback == nullptr; }));
    if (given < required || given > expected.size()) throw std::invalid_argument(std::string("usage: ") + command.usage);
    MatchArguments arguments(words.begin() + 1, words.end());
    // "ticker Goal human" gives 2 of 3 arguments, with 2 required, so it passes and the loop
    // appends only the VICTIM's fallback, none.
    for (std::size_t i = given; i < expected.size(); ++i) arguments.push_back(expected[i].fallback);
    return arguments;
}

std::string matchLine(const MatchCommand& command, const MatchArguments& arguments) {
    std::string line = command.name();
    const std::vector<MatchArgument>& expected = command.arguments();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Names are quoted even when they need not be; other words only when splitting the line
        // would change them, so "goal human" stays bare.
        const bool name = i < expected.size() && expected[i].kind == ArgumentKind::kName;
        line += " " + (name || needsQuotes(arguments[i]) ? quoteWord(arguments[i]) : arguments[i]);
    }
    return line;
}

std::string describeComing(const std::string& line, const MatchSnapshot& match) {
    const std::vector<std::string> words = splitCommandLine(line);
    const MatchCommand* command = words.empty() ? nullptr : findMatchCommand(words[0]);
    // A line that is no match command, or has a wrong count of arguments, comes back unchanged, so
    // the caller has something to show in each case.
    if (!command) return line;
    try {
        return describeComing(*command, matchArgumentsOf(*command, words), match);
    } catch (const std::invalid_argument&) {
        return line;
    }
}

std::string describeComing(const MatchCommand& command, const MatchArguments& arguments, const MatchSnapshot& match) {
    // Pretends a match is on, as the describe functions otherwise tell nothing, and marks the
    // score unknown so that scoreAfter() adds none: the goal has not been counted yet.
    MatchSnapshot inMatch = match;
    inMatch.inMatch = true;
    inMatch.scoreKnown = false;
    return command.describe(arguments, inMatch, inMatch).value_or(matchLine(command, arguments));
}

std::string formatMatchTime(std::uint64_t frames, int framesPerSecond) {
    // A frame rate of zero or less counts as 1, which avoids dividing by zero. At 60 frames per
    // second, 4530 frames are 755 tenths: 1 minute, 75 % 60 = 15 seconds and 5 tenths, "1:15.5".
    const std::uint64_t tenths = frames * 10 / static_cast<std::uint64_t>(framesPerSecond > 0 ? framesPerSecond : 1);
    return fmt::format("{}:{:02}.{}", tenths / 600, tenths / 10 % 60, tenths % 10);
}

}  // namespace standin
