// Reading the --match file as a match script or a recorded match.
#include "standin/play/match_file.h"

#include <filesystem>

#include "common/whole_file.h"
#include "standin/replay/recorded_match.h"
#include "standin/replay/recorded_script.h"
#include "standin/play/refusal_words.h"
#include "standin/script/script_reader.h"
#include "standin/script/script_writer.h"

namespace standin {

namespace {

// A text that is blank or begins as JSON does: a match script with a fault
// in it, not some other file (notes, a document) given by mistake.
bool looksLikeJson(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first == std::string::npos || text[first] == '{' || text[first] == '[';
}

// The file read once: a file that cannot be read is told as a match script's.
common::Checked<MatchToPlay> scriptFile(const std::string& path, const common::WholeFile& file, const std::string& botName) {
    if (!botName.empty())
        return common::Failure{"--bot chooses the bot of a recorded match; the match script " + path + " names its own"};
    if (!file) return common::Failure{"cannot read match script " + path + ": " + file.reason};
    auto script = parseMatchScript(file.bytes);
    if (!script && !looksLikeJson(file.bytes))
        return common::Failure{path + " is neither a match script (JSON text, such as demo-match.json) nor a recorded match: " +
                               whatARecordedMatchIs() + "; choose one of those"};
    if (!script) return common::Failure{"match script " + path + ": " + script.error()};
    return MatchToPlay{std::move(*script), file.bytes, ""};
}

common::Checked<MatchToPlay> recordedFile(const std::string& path, const std::string& bytes, const std::string& botName) {
    const std::string place = "recorded match " + path + ": ";
    const auto match = replay::readRecordedMatch(bytes);
    if (!match) return common::Failure{place + recordedMatchRefusal(match.error())};
    auto recorded = replay::scriptFromRecording(*match, botName);
    if (!recorded) return common::Failure{place + recorded.error()};  // --bot's, already in a player's words
    return MatchToPlay{std::move(recorded->script), "", recorded->scoreNote.empty() ? "" : place + recorded->scoreNote};
}

// A name that says the player means a recorded match.
bool namedAsRecorded(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".replay";
}

}  // namespace

std::string printedScript(const MatchToPlay& match) {
    return match.sourceText.empty() ? matchScriptText(match.script) : match.sourceText;
}

common::Checked<MatchToPlay> loadMatch(const std::string& path, const std::string& botName) {
    const common::WholeFile file = common::readWholeFile(path);
    if (file && replay::looksLikeRecordedMatch(file.bytes)) return recordedFile(path, file.bytes, botName);
    // Content decides, but a .replay file that holds something else was
    // meant as a recorded match: it is not told as a faulty match script.
    if (file && namedAsRecorded(path)) return common::Failure{"recorded match " + path + ": " + notARecordedMatch()};
    return scriptFile(path, file, botName);
}

}  // namespace standin
