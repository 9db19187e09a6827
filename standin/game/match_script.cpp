// Reading and checking match scripts.
#include "standin/game/match_script.h"

#include <algorithm>
#include <vector>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "standin/console/command_line.h"
#include "standin/console/json_error.h"
#include "standin/game/match_commands.h"

namespace standin {

namespace {

using nlohmann::json;

// A script's first fault, as the message says it (without the file's name).
struct ScriptFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The latest time an entry may have: 24 days, as `wait` allows.
constexpr long long kLatestMs = 2147483647;

// Where a fault is: "entry 3" (counted from 1), or "players".
class Place {
public:
    explicit Place(std::string name) : name_(std::move(name)) {}

    // Never returns, which is why player() and argumentOf() may end in a call to it without
    // returning a value.
    [[noreturn]] void fail(const std::string& field, const std::string& what) const {
        throw ScriptFault(name_ + ", \"" + field + "\": " + what);
    }
    [[noreturn]] void fail(const std::string& what) const { throw ScriptFault(name_ + ": " + what); }

private:
    std::string name_;
};

// Writes the value as compact JSON on one line, strings in their quotes. Invalid UTF-8 is
// replaced, since the default handling would throw while the message is being built.
std::string shown(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Refuses a field that is not listed, so a misspelt optional field is reported instead of being
// silently replaced by its default. The first unknown key ends the check, and the message lists
// the known ones.
void requireOnly(const json& object, const std::vector<std::string>& fields, const Place& place) {
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::find(fields.begin(), fields.end(), key) != fields.end()) continue;
        std::string known;
        for (const std::string& f : fields) known += (known.empty() ? "" : ", ") + f;
        place.fail("unknown field " + shown(json(key)) + " (known here: " + known + ")");
    }
}

std::string text(const json& object, const char* field, const Place& place) {
    // The test must come first: indexing a const JSON object with a key it lacks is undefined, not
    // an exception.
    if (!object.contains(field)) place.fail(field, "missing");
    const json& value = object[field];
    if (!value.is_string()) place.fail(field, "must be a string, not " + shown(value));
    return value.get<std::string>();
}

std::string name(const json& object, const char* field, const Place& place) {
    std::string value = text(object, field, place);
    // Only the empty string is refused; a name of blanks passes, and matchLine() quotes it.
    if (value.empty()) place.fail(field, "must not be empty");
    return value;
}

// human or bot; with `none`, also none (an address that is no player).
std::string player(const json& object, const char* field, bool none, const Place& place) {
    // The words are matched exactly, so "Human" is refused, as is none where the caller does not
    // allow it.
    std::string value = text(object, field, place);
    if (value == "human" || value == "bot" || (none && value == "none")) return value;
    place.fail(field, std::string("must be ") + (none ? "human, bot or none" : "human or bot") + ", not " +
                          shown(json(value)));
}

// An event's argument from its field, checked as its kind asks.
std::string argumentOf(const json& entry, const MatchArgument& argument, const Place& place) {
    // The fallback stands in only for an absent field. A field that is present but null goes on to
    // the checks below and fails as no string.
    if (argument.fallback != nullptr && !entry.contains(argument.field)) return argument.fallback;
    switch (argument.kind) {
    case ArgumentKind::kHumanOrBot: return player(entry, argument.field, false, place);
    case ArgumentKind::kPlayer: return player(entry, argument.field, true, place);
    case ArgumentKind::kName:
    // A stat's name may be any text that is not empty; it is not compared with a list of known
    // stats.
    case ArgumentKind::kStat: return name(entry, argument.field, place);
    }
    place.fail(argument.field, "unknown kind of argument");
}

long long timeOf(const json& entry, const Place& place) {
    if (!entry.contains("at_ms")) place.fail("at_ms", "missing");
    const json& at = entry["at_ms"];
    // The parser keeps whole numbers from 0 up as unsigned, so they are compared as unsigned:
    // 18446744073709551615 read as a signed number would be -1. Fractions, and forms such as 1e3,
    // are floating-point to the parser and are refused.
    const bool fits = at.is_number_unsigned() ? at.get<std::uint64_t>() <= kLatestMs
                                              : at.is_number_integer() && at.get<long long>() >= 0;
    if (!fits) place.fail("at_ms", "must be a whole number of milliseconds, 0 to 2147483647, not " + shown(at));
    return at.get<long long>();
}

// The names of the commands a script's "event" may be.
std::string scriptEvents() {
    std::string names;
    for (const MatchCommand& command : matchCommands())
        if (command.inScripts) names += (names.empty() ? "" : ", ") + std::string(command.name);
    return names;
}

// The console line that makes the entry happen.
std::string lineFor(const json& entry, const Place& place) {
    if (entry.contains("type")) {
        // Checked before requireOnly(), which would otherwise call "event" an unknown field and
        // hide the real conflict.
        if (entry.contains("event")) place.fail("an entry has \"event\" or \"type\", not both");
        requireOnly(entry, {"at_ms", "type"}, place);
        // The text is taken as it stands, without a check that it is a known command.
        return text(entry, "type", place);
    }
    // The event has to be known first, since it decides which other fields the entry may have.
    const std::string event = text(entry, "event", place);
    const MatchCommand* command = findMatchCommand(event);
    if (command == nullptr || !command->inScripts)
        place.fail("event", "unknown event " + shown(json(event)) + " (" + scriptEvents() + ")");
    std::vector<std::string> fields = {"at_ms", "event"};
    for (const MatchArgument& argument : command->arguments) fields.push_back(argument.field);
    requireOnly(entry, fields, place);
    MatchArguments arguments;
    // Arguments are gathered in the command's order, whatever order the entry's fields have,
    // because the console line tells them apart by position.
    for (const MatchArgument& argument : command->arguments) arguments.push_back(argumentOf(entry, argument, place));
    return matchLine(*command, arguments);
}

MatchEntry entryFrom(const json& entry, const Place& place) {
    if (!entry.is_object()) place.fail("must be an object, not " + shown(entry));
    // The time is checked before the event, so an entry with both wrong reports "at_ms".
    const long long atMs = timeOf(entry, place);
    // The last value tells an entry given as "type" from one built out of an "event".
    return {atMs, lineFor(entry, place), entry.contains("type")};
}

void readPlayers(const json& document, MatchScript& script) {
    // The defaults are set first, so a script may leave out "players" or either name in it.
    script.humanName = "Player";
    script.botName = "Bot";
    if (!document.contains("players")) return;
    const json& players = document["players"];
    const Place place("players");
    if (!players.is_object()) place.fail("must be an object, not " + shown(players));
    requireOnly(players, {"human", "bot"}, place);
    if (players.contains("human")) script.humanName = name(players, "human", place);
    if (players.contains("bot")) script.botName = name(players, "bot", place);
}

MatchScript scriptFrom(const json& document) {
    if (!document.is_object()) throw ScriptFault("not a JSON object");
    requireOnly(document, {"players", "entries"}, Place("the script"));
    MatchScript script;
    readPlayers(document, script);
    if (!document.contains("entries")) throw ScriptFault("\"entries\" is missing");
    const json& entries = document["entries"];
    if (!entries.is_array()) throw ScriptFault("\"entries\" must be an array, not " + shown(entries));
    // Places are numbered before sorting, so "entry 3" is the third in the source even if it
    // happens earlier than the others. The first fault ends the reading.
    for (std::size_t i = 0; i < entries.size(); ++i)
        script.entries.push_back(entryFrom(entries[i], Place("entry " + std::to_string(i + 1))));
    // Entries may be written in any order. The stable sort keeps those with equal times as
    // written: a goal and a ticker both at 500 run in the script's order.
    std::stable_sort(script.entries.begin(), script.entries.end(),
                     [](const MatchEntry& a, const MatchEntry& b) { return a.atMs < b.atMs; });
    return script;
}

}  // namespace

// Faults come back as a Failure, not as an exception: JSON that does not parse is worded by
// describeJsonError(), and a fault in the content carries its place. No partly read script is
// returned.
common::Checked<MatchScript> parseMatchScript(const std::string& source) {
    json document;
    try {
        document = json::parse(source);
    } catch (const json::exception& e) {
        return common::Failure{describeJsonError(source, e)};
    }
    try {
        return scriptFrom(document);
    } catch (const ScriptFault& fault) {
        return common::Failure{fault.what()};
    }
}

}  // namespace standin
