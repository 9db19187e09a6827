// Damaged recorded matches: the real files with a byte flipped, cut short
// at many points, or patched (and sealed again with true checksums) to hold
// an unknown property type or a length past its section's end; and small
// made files for the faults of the body. Each gives one line that says what
// is wrong, and nothing is read past the buffer (the asan preset runs these).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "standin/replay/recorded_match.h"
#include "tests/replay/replay_builder.h"
#include "tests/replay/replay_files.h"

namespace quiplark_test {
namespace {

using standin::replay::readRecordedMatch;

std::size_t headerSize(const std::string& file) {
    return static_cast<unsigned char>(file[0]) | static_cast<std::size_t>(static_cast<unsigned char>(file[1])) << 8 |
           static_cast<std::size_t>(static_cast<unsigned char>(file[2])) << 16;
}

std::string refusal(const std::string& bytes) {
    const auto match = readRecordedMatch(bytes);
    EXPECT_FALSE(match) << "read as a match";
    EXPECT_EQ(match.error().find('\n'), std::string::npos) << match.error();
    return match.error();
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST(DamagedFiles, FlippedByteIsAChecksumMismatch) {
    SKIP_WITHOUT_REPLAYS();
    const std::string file = replayBytes(kForfeitDuel);
    const std::size_t header = headerSize(file);
    struct Case {
        std::size_t at;
        const char* start;
    };
    for (const Case& c : {Case{4, "the header's checksum does not match"},
                          Case{8 + header / 2, "the header's checksum does not match"},
                          Case{8 + header + 4, "the body's checksum does not match"},
                          Case{8 + header + 8 + 100, "the body's checksum does not match"},
                          Case{file.size() - 1, "the body's checksum does not match"}}) {
        std::string damaged = file;
        damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x10);
        const std::string error = refusal(damaged);
        EXPECT_TRUE(startsWith(error, c.start)) << "byte " << c.at << ": " << error;
        EXPECT_NE(error.find("(damaged or edited)"), std::string::npos) << error;
    }
}

TEST(DamagedFiles, CutAnywhereIsCutShort) {
    SKIP_WITHOUT_REPLAYS();
    const std::string file = replayBytes(kPrivateDuel);
    const std::size_t header = headerSize(file);
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                               header / 2, 8 + header - 1, 8 + header, 8 + header + 5, 8 + header + 8,
                               8 + header + 8 + 4096, file.size() / 2, file.size() - 1}) {
        const std::string error = refusal(file.substr(0, length));
        EXPECT_TRUE(startsWith(error, "cut short: ")) << "cut at " << length << ": " << error;
    }
}

TEST(DamagedFiles, BytesAfterTheBodyAreRefused) {
    SKIP_WITHOUT_REPLAYS();
    EXPECT_EQ(refusal(replayBytes(kForfeitDuel) + "x"), "the file goes on after the body, 1 byte more");
}

// The first "IntProperty" in the header becomes an unknown type of the same
// length; a line break in it is shown as such, so the message stays one line.
TEST(DamagedFiles, UnknownPropertyTypeIsNamed) {
    SKIP_WITHOUT_REPLAYS();
    const std::string file = replayBytes(kBotMatch);
    const std::size_t at = file.find("IntProperty");
    for (const auto& [last, shown] : {std::pair{'z', "\"IntPropertz\""}, std::pair{'\n', "\"IntPropert\\x0A\""}}) {
        std::string patched = file;
        patched[at + 10] = last;
        const std::string error = refusal(resealed(patched));
        EXPECT_TRUE(startsWith(error, std::string("unknown property type ") + shown + " (byte ")) << error;
        EXPECT_NE(error.find(", in the header)"), std::string::npos) << error;
    }
}

// The length of the text "TeamSize" says 2 GB (or its UTF-16 counterpart):
// refused from the bytes left, never allocated.
TEST(DamagedFiles, HugeTextLengthIsRefusedNotAllocated) {
    SKIP_WITHOUT_REPLAYS();
    const std::string file = replayBytes(kBotMatch);
    const std::size_t lengthAt = file.find(std::string("TeamSize\0", 9)) - 4;
    struct Case {
        std::int32_t length;
        const char* says;
    };
    for (const Case& c : {Case{INT_MAX, "says 2147483647 bytes, past the end of the header"},
                          Case{-INT_MAX, "says 4294967294 bytes, past the end of the header"},
                          Case{INT_MIN, "says 4294967296 bytes, past the end of the header"}}) {
        std::string patched = file;
        patched.replace(lengthAt, 4, i32(c.length));
        const std::string error = refusal(resealed(patched));
        EXPECT_TRUE(startsWith(error, "a property's name at byte " + std::to_string(lengthAt) + " " + c.says)) << error;
    }
}

MadeMatch oneGoalMatch() {
    MadeMatch match;
    match.players = {{text("Ada"), 0, false}, {text("Zephyr"), 1, false}};
    match.goals = {{150, text("Ada"), 0}};
    return match;
}

// The body's lists, each with a count or length the body cannot hold.
TEST(DamagedFiles, CountsAndLengthsPastTheBodyAreRefused) {
    const std::string header = section(headerData(oneGoalMatch()));
    struct Case {
        std::string body;
        const char* start;
    };
    const std::string levels = i32(1) + text("Stadium_P");
    const std::string keyframes = i32(1) + f32(1.0f) + i32(0) + i32(0);
    for (const Case& c : std::vector<Case>{
             {i32(1 << 30), "the level count says 1073741824, more than the body can hold"},
             {i32(-1), "the level count is negative (-1)"},
             {levels + i32(1 << 28), "the keyframe count says 268435456, more than the body can hold"},
             {levels + keyframes + i32(1 << 30) + "abc", "the network stream's length says 1073741824, more than the body can hold (3 bytes left)"},
             {levels + keyframes + i32(0) + i32(5), "the debug info count says 5, more than the body can hold"},
             {levels + keyframes + i32(0) + i32(0) + i32(2) + text("Team0Save"), "the tick mark count says 2, more than"},
             {levels + keyframes + i32(0) + i32(0) + i32(1) + text("Team0Save"), "a tick mark's frame needs 4 bytes, and the body has 0 left"},
         }) {
        const std::string error = refusal(header + section(c.body));
        EXPECT_TRUE(startsWith(error, c.start)) << error;
    }
}

TEST(DamagedFiles, KeyframesOutOfOrderAreRefused) {
    MadeMatch match = oneGoalMatch();
    match.keyframes = {{2.0f, 0}, {12.0f, 300}, {11.0f, 400}};
    EXPECT_TRUE(startsWith(refusal(madeFile(match)), "keyframe 3 (time 11, frame 400) is out of order")) << refusal(madeFile(match));
}

TEST(DamagedFiles, OtherFilesAreNotRecordedMatches) {
    MadeMatch match = oneGoalMatch();
    std::string data = headerData(match);
    const std::string gameType = text("TAGame.Replay_Soccar_TA");
    data.replace(data.find(gameType), gameType.size(), text("Engine.Save_Game"));
    EXPECT_TRUE(startsWith(refusal(section(data) + section(bodyData(match))), "not a recorded match: game type \"Engine.Save_Game\""));
    // Bytes that hold no game type where every recording has it: another file (a program renamed, zeros), not a damaged one.
    EXPECT_TRUE(startsWith(refusal(std::string(64, '\0')), "not a recorded match: no game type in its first 64 bytes"));
    EXPECT_TRUE(startsWith(refusal("MZ\x90" + std::string(125, '\0')), "not a recorded match: no game type in its first 64 bytes"));
    EXPECT_TRUE(standin::replay::looksLikeRecordedMatch(std::string(64, '\0')));
    EXPECT_FALSE(standin::replay::looksLikeRecordedMatch("{ \"entries\": [] }"));
    EXPECT_FALSE(standin::replay::looksLikeRecordedMatch(""));
}

}  // namespace
}  // namespace quiplark_test
