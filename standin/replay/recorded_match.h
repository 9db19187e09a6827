// Recorded matches: the game's .replay files, read into a checked
// description of a one-against-one match, with no host needed.
//
// Implements:
//  - both CRC-32 checks (header and body), before anything is trusted;
//  - the header: versions, game type, the property lists (every type the
//    game writes), and from them the players, goals, final score and who
//    recorded the file;
//  - the body: levels, keyframes, debug info and tick marks (saves); the
//    network stream is skipped by its length;
//  - texts in Windows-1252 and UTF-16, given as UTF-8.
// Leaves out: the network stream itself (so no positions, touches or
// demolitions), and the packages, objects, names, class indices and network
// cache after the tick marks. A match not between exactly two players, or
// with no goal and no save, is refused.
//
// Strict: a file cut short anywhere, a checksum that does not match, an
// unknown property type, a length or count past its section's end, or bytes
// left over are each one clear fault. No read goes past the buffer, and no
// length from the file is allocated before the bytes behind it are there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/checked.h"

namespace standin::replay {

struct RecordedPlayer {
    std::string name;  // UTF-8
    int team = 0;      // 0 blue, 1 orange
    bool gameBot = false;  // the game's own computer player (bBot)
};

struct RecordedGoal {
    std::int32_t frame = 0;
    std::string scorer;     // one of the two players' names
    int creditedTeam = 0;   // the team the goal counts for
};

struct RecordedSave {
    std::int32_t frame = 0;
    int team = 0;  // the team whose player saved
};

struct Keyframe {
    float seconds = 0;  // since the recording began
    std::int32_t frame = 0;
};

struct RecordedMatch {
    std::array<RecordedPlayer, 2> players;  // in the file's order, on different teams
    std::vector<RecordedGoal> goals;        // in the order they were scored
    std::vector<RecordedSave> saves;        // in frame order
    std::array<int, 2> finalScore{};        // Team0Score, Team1Score (absent: 0)
    std::string recordedBy;                 // PlayerName; empty when absent
    std::optional<int> recorderTeam;        // PrimaryPlayerTeam
    std::optional<std::int32_t> frameCount; // NumFrames
    std::vector<Keyframe> keyframes;        // frames increasing
};

// Whether `bytes` are to be read as a recorded match rather than a JSON
// match script: a header size below 16 MB puts a NUL in the first four
// bytes, and a JSON text never holds one.
bool looksLikeRecordedMatch(std::string_view bytes);

// Reads and checks a whole file. The failure is one line, without the
// file's name: "the body's checksum does not match: ...".
common::Checked<RecordedMatch> readRecordedMatch(std::string_view bytes);

}  // namespace standin::replay
