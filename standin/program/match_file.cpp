// Reading the --match file as a match script or a recorded match.
#include "standin/program/match_file.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "standin/replay/recorded_match.h"
#include "standin/replay/recorded_script.h"
#include "standin/program/refusal_words.h"

namespace standin {

namespace {

// The file's bytes; nullopt when it cannot be read, which the match-script
// reader then reports in its own words.
std::optional<std::string> bytesOf(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

common::Checked<MatchToPlay> scriptFile(const std::string& path, const std::string& text, const std::string& botName) {
    if (!botName.empty())
        return common::Failure{"--bot chooses the bot of a recorded match; the match script " + path + " names its own"};
    auto script = loadMatchScript(path);
    if (!script) return common::Failure{script.error()};
    return MatchToPlay{std::move(*script), text, ""};
}

common::Checked<MatchToPlay> recordedFile(const std::string& path, const std::string& bytes, const std::string& botName) {
    const std::string place = "recorded match " + path + ": ";
    const auto match = replay::readRecordedMatch(bytes);
    if (!match) return common::Failure{place + recordedMatchRefusal(match.error())};
    const auto recorded = replay::scriptFromRecording(*match, botName);
    if (!recorded) return common::Failure{place + recorded.error()};  // --bot's, already in a player's words
    auto script = parseMatchScript(recorded->text);
    if (!script) return common::Failure{place + "its match script is refused: " + script.error()};
    return MatchToPlay{std::move(*script), recorded->text, recorded->scoreNote.empty() ? "" : place + recorded->scoreNote};
}

// A name that says the player means a recorded match.
bool namedAsRecorded(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".replay";
}

}  // namespace

common::Checked<MatchToPlay> loadMatch(const std::string& path, const std::string& botName) {
    const std::optional<std::string> bytes = bytesOf(path);
    if (bytes && replay::looksLikeRecordedMatch(*bytes)) return recordedFile(path, *bytes, botName);
    // Content decides, but a .replay file that holds something else was
    // meant as a recorded match: it is not told as a faulty match script.
    if (bytes && namedAsRecorded(path)) return common::Failure{"recorded match " + path + ": " + notARecordedMatch()};
    return scriptFile(path, bytes.value_or(""), botName);
}

}  // namespace standin
