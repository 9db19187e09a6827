// Match scripts as JSON text.
#include "standin/script/script_writer.h"

#include <nlohmann/json.hpp>

namespace standin {

namespace {

using Json = nlohmann::ordered_json;

Json entryJson(const MatchEntry& entry) {
    // The ordered JSON type keeps insertion order, so at_ms leads each line.
    Json json = {{field::kAtMs, entry.atMs}};
    if (entry.typed) {
        json[field::kType] = entry.typedLine;
        return json;
    }
    const MatchEventWords& words = wordsOf(entry.event);
    json[field::kEvent] = words.name;
    // Stops at the shorter list, so an entry with fewer arguments than its event takes is written
    // without the rest.
    for (std::size_t i = 0; i < words.arguments.size() && i < entry.arguments.size(); ++i) {
        const MatchArgument& argument = words.arguments[i];
        // A required argument is written whatever its value. For Save, bot, none the victim equals
        // its fallback and is left out; the reader puts it back.
        if (argument.fallback == nullptr || entry.arguments[i] != argument.fallback) json[argument.field] = entry.arguments[i];
    }
    return json;
}

}  // namespace

std::string matchScriptText(const MatchScript& script) {
    const Json players = {{kHuman, script.humanName}, {kBot, script.botName}};
    std::string text = std::string("{ \"") + field::kPlayers + "\": " + players.dump() + ",\n  \"" + field::kEntries + "\": [";
    if (script.entries.empty()) return text + " ] }\n";
    text += "\n";
    // The last entry closes the array and the object in place of a comma.
    for (std::size_t i = 0; i < script.entries.size(); ++i)
        text += "    " + entryJson(script.entries[i]).dump() + (i + 1 < script.entries.size() ? ",\n" : " ] }\n");
    return text;
}

}  // namespace standin
