// Small recorded matches made by the tests, laid out as the game writes
// them (with true checksums), so one test can show one fault or one rule;
// and re-sealing a patched copy of a real file with true checksums again.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "standin/replay/crc32.h"

namespace quiplark_test {

inline std::string i32(std::int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

inline std::string f32(float value) {
    std::int32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return i32(bits);
}

// A Windows-1252 text (the bytes as given), NUL-ended.
inline std::string text(const std::string& bytes) {
    return i32(static_cast<std::int32_t>(bytes.size() + 1)) + bytes + '\0';
}

// A UTF-16LE text, NUL-ended.
inline std::string wideText(const std::u16string& units) {
    std::string bytes = i32(-static_cast<std::int32_t>(units.size() + 1));
    for (char16_t unit : units) bytes += std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return bytes + std::string(2, '\0');
}

inline std::string property(const std::string& name, const std::string& type, const std::string& value) {
    return text(name) + text(type) + std::string(8, '\0') + value;
}
inline std::string intProperty(const std::string& name, std::int32_t value) { return property(name, "IntProperty", i32(value)); }
inline std::string strProperty(const std::string& name, const std::string& value) { return property(name, "StrProperty", text(value)); }
inline std::string boolProperty(const std::string& name, bool value) { return property(name, "BoolProperty", std::string(1, value ? '\1' : '\0')); }
inline std::string endOfList() { return text("None"); }
// An array of property lists, each given without its "None".
inline std::string arrayProperty(const std::string& name, const std::vector<std::string>& lists) {
    std::string value = i32(static_cast<std::int32_t>(lists.size()));
    for (const std::string& list : lists) value += list + endOfList();
    return property(name, "ArrayProperty", value);
}

struct MadePlayer {
    std::string nameText;  // text(...) or wideText(...)
    int team = 0;
    bool bot = false;
};

struct MadeGoal {
    std::int32_t frame;
    std::string scorerText;  // text(...) or wideText(...)
    int team;                // the team credited
};

struct MadeMatch {
    std::vector<MadePlayer> players;
    std::vector<MadeGoal> goals;
    std::vector<std::pair<std::string, std::int32_t>> tickMarks;  // description, frame
    std::vector<std::pair<float, std::int32_t>> keyframes = {{2.0f, 0}, {12.0f, 300}};  // 30 frames a second
    std::string moreProperties;  // more header entries, as bytes
};

// A section as the file holds it: size, checksum, bytes.
inline std::string section(const std::string& bytes) {
    return i32(static_cast<std::int32_t>(bytes.size())) +
           i32(static_cast<std::int32_t>(standin::replay::fileChecksum(bytes))) + bytes;
}

inline std::string headerData(const MadeMatch& match) {
    std::string data = i32(868) + i32(32) + i32(11) + text("TAGame.Replay_Soccar_TA");
    std::vector<std::string> players;
    for (const MadePlayer& p : match.players)
        players.push_back(property("Name", "StrProperty", p.nameText) + intProperty("Team", p.team) + boolProperty("bBot", p.bot));
    std::vector<std::string> goals;
    for (const MadeGoal& g : match.goals)
        goals.push_back(intProperty("frame", g.frame) + property("PlayerName", "StrProperty", g.scorerText) + intProperty("PlayerTeam", g.team));
    data += intProperty("TeamSize", 1) + arrayProperty("Goals", goals) + arrayProperty("PlayerStats", players);
    return data + match.moreProperties + endOfList();
}

inline std::string bodyData(const MadeMatch& match) {
    std::string data = i32(1) + text("Stadium_P");
    data += i32(static_cast<std::int32_t>(match.keyframes.size()));
    for (const auto& [seconds, frame] : match.keyframes) data += f32(seconds) + i32(frame) + i32(0);
    data += i32(6) + "stream" + i32(0);  // network stream, no debug info
    data += i32(static_cast<std::int32_t>(match.tickMarks.size()));
    for (const auto& [description, frame] : match.tickMarks) data += text(description) + i32(frame);
    return data + std::string(16, '\0');  // packages and the rest: not read
}

inline std::string madeFile(const MadeMatch& match) { return section(headerData(match)) + section(bodyData(match)); }

// A real file's bytes after a patch, with both checksums made true again.
inline std::string resealed(std::string file) {
    auto sizeAt = [&file](std::size_t at) {
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
        return static_cast<std::size_t>(size);
    };
    const std::size_t headerSize = sizeAt(0);
    file.replace(4, 4, i32(static_cast<std::int32_t>(standin::replay::fileChecksum(file.substr(8, headerSize)))));
    const std::size_t bodyAt = 8 + headerSize;
    const std::size_t bodySize = sizeAt(bodyAt);
    file.replace(bodyAt + 4, 4, i32(static_cast<std::int32_t>(standin::replay::fileChecksum(file.substr(bodyAt + 8, bodySize)))));
    return file;
}

}  // namespace quiplark_test
