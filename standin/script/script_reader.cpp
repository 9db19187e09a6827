// Reading and checking match scripts.
#include "standin/script/script_reader.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "common/json_error.h"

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

    // Throws and never returns, so value-returning functions can end in a call to it.
    [[noreturn]] void fail(const std::string& field, const std::string& what) const {
        throw ScriptFault(name_ + ", \"" + field + "\": " + what);
    }
    [[noreturn]] void fail(const std::string& what) const { throw ScriptFault(name_ + ": " + what); }

private:
    std::string name_;
};

// A value as compact JSON on one line, strings in quotes. Bytes that are not UTF-8 are replaced,
// because dump would otherwise throw a JSON exception, which the handler around scriptFrom does
// not catch.
std::string shown(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Refuses a field outside the list, so a misspelt optional field is a fault and does not silently
// take its fallback. The callers have already made sure that the value is an object.
void requireOnly(const json& object, const std::vector<std::string>& fields, const Place& place) {
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        if (std::find(fields.begin(), fields.end(), key) != fields.end()) continue;
        std::string known;
        for (const std::string& f : fields) known += (known.empty() ? "" : ", ") + f;
        place.fail("unknown field " + shown(json(key)) + " (known here: " + known + ")");
    }
}

// The presence test comes first because reading a missing key of a const object is undefined. An
// empty string passes here; name() is the stricter form.
std::string text(const json& object, const char* field, const Place& place) {
    if (!object.contains(field)) place.fail(field, "missing");
    const json& value = object[field];
    if (!value.is_string()) place.fail(field, "must be a string, not " + shown(value));
    return value.get<std::string>();
}

std::string name(const json& object, const char* field, const Place& place) {
    std::string value = text(object, field, place);
    if (value.empty()) place.fail(field, "must not be empty");
    return value;
}

// human or bot; with `none`, also none (an address that is no player).
std::string player(const json& object, const char* field, bool none, const Place& place) {
    std::string value = text(object, field, place);
    // The words are compared exactly, so "Bot" is refused where "bot" is meant.
    if (value == kHuman || value == kBot || (none && value == kNoPlayer)) return value;
    place.fail(field, std::string("must be ") + (none ? "human, bot or none" : "human or bot") + ", not " +
                          shown(json(value)));
}

// An event's argument from its field, checked as its kind asks.
std::string argumentOf(const json& entry, const MatchArgument& argument, const Place& place) {
    // The fallback stands in only for a field that is absent: a ticker without "victim" gets
    // "none", but a "victim" of null is present and fails as not a string.
    if (argument.fallback != nullptr && !entry.contains(argument.field)) return argument.fallback;
    switch (argument.kind) {
    case ArgumentKind::kHumanOrBot: return player(entry, argument.field, false, place);
    case ArgumentKind::kPlayer: return player(entry, argument.field, true, place);
    case ArgumentKind::kName:
    case ArgumentKind::kStat: return name(entry, argument.field, place);
    }
    place.fail(argument.field, "unknown kind of argument");
}

long long timeOf(const json& entry, const Place& place) {
    if (!entry.contains(field::kAtMs)) place.fail(field::kAtMs, "missing");
    const json& at = entry[field::kAtMs];
    // The parser stores whole numbers from 0 up as unsigned and negative ones as signed. Comparing
    // as unsigned before the conversion keeps a huge value from wrapping: 9223372036854775808 is
    // refused, not read as negative. 1.5 and 1e3 are floating-point numbers and fail both tests.
    const bool fits = at.is_number_unsigned() ? at.get<std::uint64_t>() <= kLatestMs
                                              : at.is_number_integer() && at.get<long long>() >= 0;
    if (!fits) place.fail(field::kAtMs, "must be a whole number of milliseconds, 0 to 2147483647, not " + shown(at));
    return at.get<long long>();
}

// The names of the commands a script's "event" may be.
std::string scriptEvents() {
    // Gives "match_end, round_start, goal, ticker, stat", in the table's order.
    std::string names;
    for (const MatchEventWords& words : matchEvents())
        if (words.inScripts) names += (names.empty() ? "" : ", ") + std::string(words.name);
    return names;
}

MatchEntry typedFrom(const json& entry, long long atMs, const Place& place) {
    // Tested before requireOnly, which would also refuse "event" but only as an unknown field.
    if (entry.contains(field::kEvent)) place.fail("an entry has \"event\" or \"type\", not both");
    requireOnly(entry, {field::kAtMs, field::kType}, place);
    return typedEntry(atMs, text(entry, field::kType, place));
}

MatchEntry eventFrom(const json& entry, long long atMs, const Place& place) {
    const std::string event = text(entry, field::kEvent, place);
    const MatchEventWords* words = findMatchEvent(event);
    // match_start is found in the table but is not for scripts, so it fails like an unknown name.
    if (words == nullptr || !words->inScripts)
        place.fail(field::kEvent, "unknown event " + shown(json(event)) + " (" + scriptEvents() + ")");
    // The allowed fields follow from the event: a goal may have at_ms, event and player, so a
    // "victim" there is a fault.
    std::vector<std::string> fields = {field::kAtMs, field::kEvent};
    for (const MatchArgument& argument : words->arguments) fields.push_back(argument.field);
    requireOnly(entry, fields, place);
    std::vector<std::string> arguments;
    // Arguments are stored by position in the table's order, with fallbacks filled in, and the
    // writer matches them to their fields by that position. A ticker "Save" for the bot becomes
    // Save, bot, none.
    for (const MatchArgument& argument : words->arguments) arguments.push_back(argumentOf(entry, argument, place));
    return eventEntry(atMs, words->event, std::move(arguments));
}

MatchEntry entryFrom(const json& entry, const Place& place) {
    if (!entry.is_object()) place.fail("must be an object, not " + shown(entry));
    const long long atMs = timeOf(entry, place);
    // An entry with neither "type" nor "event" goes to eventFrom, which reports "event" as
    // missing.
    return entry.contains(field::kType) ? typedFrom(entry, atMs, place) : eventFrom(entry, atMs, place);
}

void readPlayers(const json& document, MatchScript& script) {
    // Without "players", or with only one side named, the names not given stay at the defaults
    // MatchScript starts with.
    if (!document.contains(field::kPlayers)) return;
    const json& players = document[field::kPlayers];
    const Place place(field::kPlayers);
    if (!players.is_object()) place.fail("must be an object, not " + shown(players));
    requireOnly(players, {kHuman, kBot}, place);
    if (players.contains(kHuman)) script.humanName = name(players, kHuman, place);
    if (players.contains(kBot)) script.botName = name(players, kBot, place);
}

MatchScript scriptFrom(const json& document) {
    if (!document.is_object()) throw ScriptFault("not a JSON object");
    requireOnly(document, {field::kPlayers, field::kEntries}, Place("the script"));
    MatchScript script;
    readPlayers(document, script);
    const std::string entriesField = std::string("\"") + field::kEntries + "\"";
    if (!document.contains(field::kEntries)) throw ScriptFault(entriesField + " is missing");
    const json& entries = document[field::kEntries];
    if (!entries.is_array()) throw ScriptFault(entriesField + " must be an array, not " + shown(entries));
    // Entries are read in file order before sorting, so the number in a fault is the entry's place
    // in the file, not its place in time. The first fault throws, and no partial script is
    // returned.
    for (std::size_t i = 0; i < entries.size(); ++i)
        script.entries.push_back(entryFrom(entries[i], Place("entry " + std::to_string(i + 1))));
    // Stable, so entries with the same at_ms keep their file order: a goal written before a
    // round_start at 500 still comes first.
    std::stable_sort(script.entries.begin(), script.entries.end(),
                     [](const MatchEntry& a, const MatchEntry& b) { return a.atMs < b.atMs; });
    return script;
}

}  // namespace

// Two stages with separate handlers: a syntax error is described with the help of the source text,
// while a fault in the content already carries its place in its message.
common::Checked<MatchScript> parseMatchScript(const std::string& source) {
    json document;
    try {
        document = json::parse(source);
    } catch (const json::exception& e) {
        return common::Failure{common::describeJsonError(source, e)};
    }
    try {
        return scriptFrom(document);
    } catch (const ScriptFault& fault) {
        return common::Failure{fault.what()};
    }
}

}  // namespace standin
