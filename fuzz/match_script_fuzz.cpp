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
#include "standin/console/command_line.h"
#include "standin/game/match_script.h"

namespace {

using quiplark_fuzz::printable;

bool isPlayer(const std::string& word, bool none) { return word == "human" || word == "bot" || (none && word == "none"); }

// Whether the words are one of the match events the reader makes.
bool isEventLine(const std::vector<std::string>& words) {
    if (words.empty()) return false;
    const std::string& kind = words[0];
    if (kind == "goal") return words.size() == 2 && isPlayer(words[1], false);
    if (kind == "ticker")
        return words.size() == 4 && !words[1].empty() && isPlayer(words[2], true) && isPlayer(words[3], true);
    if (kind == "stat") return words.size() == 3 && !words[1].empty() && isPlayer(words[2], true);
    return words.size() == 1 && (kind == "round_start" || kind == "match_end");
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
        const bool typedHere = std::find(typed.begin(), typed.end(), entry.line) != typed.end();
        FUZZ_REQUIRE(typedHere || isEventLine(standin::splitCommandLine(entry.line)),
                     "a line is an event the host accepts or one the script types", printable(entry.line));
    }
    return 0;
}
