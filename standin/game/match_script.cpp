// Reading and checking match scripts.
#include "standin/game/match_script.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "standin/console/command_line.h"

namespace standin {

namespace {

using nlohmann::json;

std::string text(const json& entry, const char* key, const char* fallback = nullptr) {
    if (!entry.contains(key)) {
        if (fallback) return fallback;
        throw std::runtime_error(std::string("an entry lacks \"") + key + "\": " + entry.dump());
    }
    if (!entry[key].is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be a string: " + entry.dump());
    return entry[key].get<std::string>();
}

std::string lineFor(const json& entry) {
    if (entry.contains("type")) return text(entry, "type");
    const std::string event = text(entry, "event");
    if (event == "goal") return "goal " + text(entry, "player");
    if (event == "ticker")
        return "ticker " + quoteWord(text(entry, "name")) + " " + text(entry, "receiver") + " " + text(entry, "victim", "none");
    if (event == "stat") return "stat " + quoteWord(text(entry, "name")) + " " + text(entry, "player", "none");
    if (event == "round_start" || event == "match_end") return event;
    throw std::runtime_error("unknown event \"" + event + "\" (goal, ticker, stat, round_start, match_end)");
}

}  // namespace

std::optional<MatchScript> parseMatchScript(const std::string& source, std::string& error) {
    try {
        json document = json::parse(source);
        MatchScript script;
        const json& players = document.at("players");
        script.humanName = text(players, "human", "Player");
        script.botName = text(players, "bot", "Bot");
        for (const json& entry : document.at("entries")) {
            if (!entry.is_object()) throw std::runtime_error("an entry is not an object: " + entry.dump());
            if (!entry.contains("at_ms") || !entry["at_ms"].is_number_integer() || entry["at_ms"].get<long long>() < 0)
                throw std::runtime_error("an entry needs a time \"at_ms\" of zero or more: " + entry.dump());
            script.entries.push_back({entry["at_ms"].get<long long>(), lineFor(entry), entry.contains("type")});
        }
        std::stable_sort(script.entries.begin(), script.entries.end(),
                         [](const MatchEntry& a, const MatchEntry& b) { return a.atMs < b.atMs; });
        return script;
    } catch (const std::exception& e) {
        error = std::string("bad match script: ") + e.what();
        return std::nullopt;
    }
}

std::optional<MatchScript> loadMatchScript(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read match script " + path;
        return std::nullopt;
    }
    std::stringstream source;
    source << in.rdbuf();
    auto script = parseMatchScript(source.str(), error);
    if (!script) error = path + ": " + error;
    return script;
}

}  // namespace standin
