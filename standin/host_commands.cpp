// The host's own console commands: help, and the match and its events.
#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "standin/console/command_line.h"
#include "standin/host.h"

namespace standin {

namespace {

const char* const kStatTickerFunction = "Function TAGame.GFxHUD_TA.HandleStatTickerMessage";
const char* const kStatEventFunction = "Function TAGame.GFxHUD_TA.HandleStatEvent";
const char* const kRoundStartFunction = "Function TAGame.GameMetrics_TA.StartRound";

std::uintptr_t addressOf(const SimObject* object) { return reinterpret_cast<std::uintptr_t>(object); }

// PLAYER is human, bot or none; none passes an address that is no PRI.
std::uintptr_t playerAddress(World& world, const std::string& player) {
    if (player == "none") return 0;
    if (player != "human" && player != "bot") throw std::invalid_argument("PLAYER must be human, bot or none, not " + player);
    if (!world.inMatch()) throw std::runtime_error("no match is being played (type match_start)");
    return addressOf(player == "human" ? world.human() : world.bot());
}

void requireArguments(const std::vector<std::string>& words, std::size_t least, std::size_t most, const char* usage) {
    if (words.size() < least + 1 || words.size() > most + 1) throw std::invalid_argument(std::string("usage: ") + usage);
}

// The host's commands in the order help lists them: the input's own, then
// the match's as a match goes. Commands added later follow, by name.
const char* const kHostCommandOrder[] = {"help", "match_start", "match_end", "round_start", "goal", "ticker", "stat"};

// A value as help shows it, on one line: blanks run together, long values
// cut, quoted when it holds a blank or is empty.
std::string shownValue(const std::string& value) {
    constexpr std::size_t kShown = 60;
    std::string shown;
    for (char c : value) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (blank && !shown.empty() && shown.back() == ' ') continue;
        shown += blank ? ' ' : c;
    }
    if (shown.size() > kShown) shown = shown.substr(0, kShown) + "...";
    return shown.empty() || shown.find(' ') != std::string::npos ? quoteWord(shown) : shown;
}

}  // namespace

void Host::addBuiltinCommands() {
    addHostCommand("help", "help: lists the commands and the variables", [this](const std::vector<std::string>&) {
        console_.log("Host commands:");
        console_.log("  quit: stops the host at once");
        console_.log("  wait MS: lets the game run MS milliseconds before the next line is read");
        const auto listed = std::begin(kHostCommandOrder), end = std::end(kHostCommandOrder);
        for (auto name = listed; name != end; ++name)
            if (auto command = hostCommands_.find(*name); command != hostCommands_.end()) console_.log("  " + command->second.help);
        for (const auto& [name, command] : hostCommands_)
            if (std::find(listed, end, name) == end) console_.log("  " + command.help);
        console_.log("Plugin commands:");
        for (const auto& [name, description] : registrations_.notifierDescriptions())
            console_.log("  " + name + (description.empty() ? "" : ": " + description));
        console_.log("Variables (NAME prints the value, NAME VALUE stores it):");
        for (const std::string& name : variables_.names()) {
            const Variable* variable = variables_.find(name);
            const std::string value = "  " + name + " = " + shownValue(variables_.get(*variable));
            console_.log(variable->description.empty() ? value : value + ": " + variable->description);
        }
    });
}

void Host::addMatchCommands() {
    addHostCommand("match_start", "match_start [HUMAN [BOT]]: starts a one-against-one match (default names Player and Bot) and its first round",
                   [this](const std::vector<std::string>& words) {
                       requireArguments(words, 0, 2, "match_start [HUMAN [BOT]]");
                       world_.startMatch(words.size() > 1 ? words[1] : "Player", words.size() > 2 ? words[2] : "Bot");
                       runGameFunction(kRoundStartFunction, {});
                   });
    addHostCommand("match_end", "match_end: ends the match", [this](const std::vector<std::string>& words) {
        requireArguments(words, 0, 0, "match_end");
        world_.endMatch();
    });
    addHostCommand("round_start", "round_start: starts a round (kick-off)", [this](const std::vector<std::string>& words) {
        requireArguments(words, 0, 0, "round_start");
        runGameFunction(kRoundStartFunction, {});
    });
    addHostCommand("ticker",
                   "ticker NAME RECEIVER [VICTIM]: the stat ticker shows event NAME (RECEIVER, VICTIM: human, bot or "
                   "none; VICTIM none when left out)",
                   [this](const std::vector<std::string>& words) {
                       requireArguments(words, 2, 3, "ticker NAME RECEIVER [VICTIM] (RECEIVER, VICTIM: human, bot or none)");
                       std::uintptr_t receiver = playerAddress(world_, words[2]);
                       std::uintptr_t victim = playerAddress(world_, words.size() > 3 ? words[3] : "none");
                       runGameFunction(kStatTickerFunction, {receiver, victim, addressOf(world_.statEvent(words[1]))});
                   });
    addHostCommand("stat", "stat NAME [PLAYER]: stat event NAME happens to PLAYER (human, bot or none, the default)",
                   [this](const std::vector<std::string>& words) {
                       requireArguments(words, 1, 2, "stat NAME [PLAYER] (PLAYER: human, bot or none)");
                       std::uintptr_t player = playerAddress(world_, words.size() > 2 ? words[2] : "none");
                       runGameFunction(kStatEventFunction, {player, addressOf(world_.statEvent(words[1]))});
                   });
    addHostCommand("goal", "goal human|bot: the human or the bot scores", [this](const std::vector<std::string>& words) {
        requireArguments(words, 1, 1, "goal human|bot");
        if (words[1] != "human" && words[1] != "bot") throw std::invalid_argument("usage: goal human|bot");
        std::uintptr_t scorer = playerAddress(world_, words[1]);
        std::uintptr_t other = playerAddress(world_, words[1] == "human" ? "bot" : "human");
        world_.team(words[1] == "human" ? 0 : 1)->score += 1;
        runGameFunction(kStatTickerFunction, {scorer, other, addressOf(world_.statEvent("Goal"))});
    });
}

}  // namespace standin
