// Fuzz target: the match-script reader on arbitrary text.
//
// A script is refused with a message in the host's words, never the JSON
// library's, or taken: its entries are in the order of their times, each
// time is 0 to 2147483647, and each entry's console line is a host command
// with arguments the host accepts (players human, bot or none where allowed;
// stat names that are not empty), or the line the player types.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "properties.h"
#include "standin/script/script_reader.h"
#include "standin/script/script_writer.h"

namespace {

using quiplark_fuzz::printable;

bool isPlayer(const std::string& word, bool none) {
    return word == standin::kHuman || word == standin::kBot || (none && word == standin::kNoPlayer);
}

// Whether an event entry's arguments are those its event takes, each of its kind.
bool isWellFormedEvent(const standin::MatchEntry& entry) {
    const standin::MatchEventWords& words = standin::wordsOf(entry.event);
    if (!words.inScripts || entry.arguments.size() != words.arguments.size()) return false;
    for (std::size_t i = 0; i < entry.arguments.size(); ++i) {
        const std::string& value = entry.arguments[i];
        switch (words.arguments[i].kind) {
        case standin::ArgumentKind::kHumanOrBot:
            if (!isPlayer(value, false)) return false;
            break;
        case standin::ArgumentKind::kPlayer:
            if (!isPlayer(value, true)) return false;
            break;
        case standin::ArgumentKind::kName:
        case standin::ArgumentKind::kStat:
            if (value.empty()) return false;
            break;
        }
    }
    return true;
}

// The lines the document's entries type ("type"), and its number of entries.
std::vector<std::string> typedLines(const std::string& input, std::size_t& entries) {
    const nlohmann::json document = nlohmann::json::parse(input);
    entries = document["entries"].size();
    std::vector<std::string> lines;
    for (const auto& entry : document["entries"])
        if (entry.contains("type")) lines.push_back(entry["type"].get<std::string>());
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto script = standin::parseMatchScript(input);
    if (!script) {
        const std::string& error = script.error();
        FUZZ_REQUIRE(!error.empty(), "a refused script says why", printable(input));
        // The library's texts name json.exception; a message may still quote a
        // script that holds those words itself.
        FUZZ_REQUIRE(error.find("json.exception") == std::string::npos || input.find("json.exception") != std::string::npos,
                     "the message is in the host's words", error);
        return 0;
    }
    FUZZ_REQUIRE(!script->humanName.empty() && !script->botName.empty(), "both players have names");
    std::size_t entries = 0;
    const std::vector<std::string> typed = typedLines(input, entries);
    FUZZ_REQUIRE(script->entries.size() == entries, "one line per entry", printable(input));
    long long previous = 0;
    for (const standin::MatchEntry& entry : script->entries) {
        FUZZ_REQUIRE(entry.atMs >= previous && entry.atMs <= 2147483647, "entries in time order, within bounds",
                     std::to_string(entry.atMs));
        previous = entry.atMs;
        const bool typedHere = entry.typed && std::find(typed.begin(), typed.end(), entry.typedLine) != typed.end();
        FUZZ_REQUIRE(typedHere || (!entry.typed && isWellFormedEvent(entry)),
                     "an entry is an event the host accepts or a line the script types", printable(entry.typedLine));
    }
    const auto reread = standin::parseMatchScript(standin::matchScriptText(*script));
    FUZZ_REQUIRE(reread.ok() && *reread == *script, "the script written reads back as itself", printable(input));
    return 0;
}
