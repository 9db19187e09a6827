// Fuzz target: the recorded-match reader and the step to a match script, on
// arbitrary bytes, each input read twice: as it is, and with both checksums
// made true where its sizes allow (so mutations get past them to the header
// and the body).
//
// A file is refused with one line that says why, or taken: then it is a
// match between two named players on the two teams with a goal or a save,
// its script is one the match-script reader takes, with those players and
// one entry per goal and save plus the round starts and the end, and a --bot
// that names no player is refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "properties.h"
#include "standin/replay/crc32.h"
#include "standin/replay/recorded_match.h"
#include "standin/replay/recorded_script.h"
#include "standin/script/script_reader.h"
#include "standin/script/script_writer.h"

namespace {

using quiplark_fuzz::printable;

std::size_t sizeAt(const std::string& bytes, std::size_t at) {
    std::uint32_t size = 0;
    for (std::size_t i = 4; i > 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
    return size;
}

void putChecksum(std::string& bytes, std::size_t at, std::size_t size) {
    std::uint32_t crc = standin::replay::fileChecksum(std::string_view(bytes).substr(at + 8, size));
    for (std::size_t i = 0; i < 4; ++i, crc >>= 8) bytes[at + 4 + i] = static_cast<char>(crc & 0xFF);
}

// Each section whose size fits what follows gets its true checksum.
std::string sealed(std::string bytes) {
    std::size_t at = 0;
    for (int section = 0; section < 2 && bytes.size() - at >= 8; ++section) {
        const std::size_t size = sizeAt(bytes, at);
        if (size > bytes.size() - at - 8) break;
        putChecksum(bytes, at, size);
        at += 8 + size;
    }
    return bytes;
}

void checkScript(const standin::replay::RecordedMatch& match) {
    const auto recorded = standin::replay::scriptFromRecording(match, "");
    FUZZ_REQUIRE(recorded.ok(), "a match read is a match played", recorded.error());
    const std::string text = standin::matchScriptText(recorded->script);
    const auto script = standin::parseMatchScript(text);
    FUZZ_REQUIRE(script.ok(), "the script reader takes the script", script.error() + "\n" + text);
    FUZZ_REQUIRE(*script == recorded->script, "the script written reads back as the one played", text);
    const bool samePlayers = (script->humanName == match.players[0].name && script->botName == match.players[1].name) ||
                             (script->humanName == match.players[1].name && script->botName == match.players[0].name);
    FUZZ_REQUIRE(samePlayers, "the script's players are the match's", text);
    std::size_t plays = 0;
    for (const standin::MatchEntry& entry : script->entries)
        if (entry.event != standin::MatchEvent::kRoundStart && entry.event != standin::MatchEvent::kMatchEnd) ++plays;
    FUZZ_REQUIRE(plays == match.goals.size() + match.saves.size(), "one entry per goal and save", text);
    FUZZ_REQUIRE(!script->entries.empty() && script->entries.back().event == standin::MatchEvent::kMatchEnd, "the match ends last", text);
    const bool named = match.players[0].name == "Nobody at all" || match.players[1].name == "Nobody at all";
    FUZZ_REQUIRE(named || !standin::replay::scriptFromRecording(match, "Nobody at all").ok(), "an unknown --bot is refused");
}

void readOne(const std::string& bytes) {
    const auto match = standin::replay::readRecordedMatch(bytes);
    if (!match) {
        FUZZ_REQUIRE(!match.error().empty(), "a refused file says why");
        FUZZ_REQUIRE(match.error().find('\n') == std::string::npos, "the reason is one line", printable(match.error()));
        return;
    }
    FUZZ_REQUIRE(match->players[0].team != match->players[1].team, "the players are on the two teams");
    for (const auto& player : match->players)
        FUZZ_REQUIRE(!player.name.empty() && quiplark_fuzz::isValidUtf8(player.name), "names are UTF-8 and not empty",
                     printable(player.name));
    FUZZ_REQUIRE(!match->goals.empty() || !match->saves.empty(), "something happens");
    checkScript(*match);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    readOne(input);
    readOne(sealed(input));
    return 0;
}
