// Reading a recorded match's sections: sizes, checksums, header, body.
#include "standin/replay/file_layout.h"

#include <cmath>
#include <fmt/format.h>

#include "standin/replay/crc32.h"

namespace standin::replay {

namespace {

// The header data opens with the versions; the network version follows only
// in files newer than these.
constexpr std::int32_t kNetworkVersionAfterMajor = 865;
constexpr std::int32_t kNetworkVersionAfterMinor = 17;
constexpr std::string_view kGameTypePrefix = "TAGame.Replay_";

// The game type is among the first bytes of every recorded match: after the
// header's size and checksum, the versions and the text's length. A file of
// this many bytes without it is something else, not a recording cut short.
constexpr std::size_t kGameTypeWithin = 64;

// The least each listed item takes in the body.
constexpr std::size_t kLevelSize = 4;
constexpr std::size_t kKeyframeSize = 12;
constexpr std::size_t kDebugInfoSize = 12;
constexpr std::size_t kTickMarkSize = 8;

// A section: its size and checksum, then its bytes; `at` moves past it.
std::string_view checkedSection(std::string_view file, std::size_t& at, const char* name) {
    ByteReader prefix(file.substr(at), "file", at);
    if (prefix.remaining() < 8)
        throw ReadFault(fmt::format("cut short: the file ends at byte {}, before the {}'s size and checksum", file.size(), name));
    const std::uint32_t size = prefix.u32("a section's size");
    const std::uint32_t stored = prefix.u32("a section's checksum");
    at += 8;
    if (size > file.size() - at)
        throw ReadFault(fmt::format("cut short: the {} should be {} bytes from byte {}, and the file has {}", name, size,
                                    at, file.size() - at));
    const std::string_view section = file.substr(at, size);
    if (const std::uint32_t computed = fileChecksum(section); computed != stored)
        throw ReadFault(fmt::format("the {}'s checksum does not match (damaged or edited): {:08x} stored, {:08x} computed",
                                    name, stored, computed));
    at += size;
    return section;
}

PropertyList readHeader(ByteReader reader) {
    const std::int32_t major = reader.i32("the major version");
    const std::int32_t minor = reader.i32("the minor version");
    if (major > kNetworkVersionAfterMajor && minor > kNetworkVersionAfterMinor) reader.i32("the network version");
    const std::string gameType = reader.text("the game type");
    if (gameType.rfind(kGameTypePrefix, 0) != 0) reader.fail("not a recorded match: game type " + quoted(gameType));
    PropertyList properties = readPropertyList(reader);
    if (reader.remaining() > 0) reader.fail(fmt::format("{} bytes left over after the header's properties", reader.remaining()));
    return properties;
}

std::vector<Keyframe> readKeyframes(ByteReader& reader) {
    std::vector<Keyframe> keyframes;
    const std::size_t count = reader.count("the keyframe count", kKeyframeSize);
    keyframes.reserve(count);  // bounded by the bytes left, checked by count()
    for (std::size_t i = 0; i < count; ++i) {
        Keyframe keyframe;
        keyframe.seconds = reader.f32("a keyframe's time");
        keyframe.frame = reader.i32("a keyframe's frame");
        reader.i32("a keyframe's stream position");
        const bool inOrder = keyframes.empty() || (keyframe.frame > keyframes.back().frame &&
                                                   keyframe.seconds >= keyframes.back().seconds);
        if (!std::isfinite(keyframe.seconds) || keyframe.frame < 0 || !inOrder)
            reader.fail(fmt::format("keyframe {} (time {}, frame {}) is out of order", keyframes.size() + 1,
                                    keyframe.seconds, keyframe.frame));
        keyframes.push_back(keyframe);
    }
    return keyframes;
}

std::vector<TickMark> readTickMarks(ByteReader& reader) {
    std::vector<TickMark> marks;
    for (std::size_t i = reader.count("the tick mark count", kTickMarkSize); i > 0; --i) {
        TickMark mark;
        mark.description = reader.text("a tick mark's description");
        mark.frame = reader.i32("a tick mark's frame");
        if (mark.frame < 0) reader.fail(fmt::format("tick mark {} has a negative frame", marks.size() + 1));
        marks.push_back(std::move(mark));
    }
    return marks;
}

// Levels, keyframes, the network stream (skipped), debug info, tick marks;
// what follows them is not needed.
void readBody(ByteReader reader, FileContents& contents) {
    for (std::size_t i = reader.count("the level count", kLevelSize); i > 0; --i) reader.text("a level's name");
    contents.keyframes = readKeyframes(reader);
    reader.skip(reader.count("the network stream's length", 1), "the network stream");
    for (std::size_t i = reader.count("the debug info count", kDebugInfoSize); i > 0; --i) {
        reader.i32("a debug info's frame");
        reader.text("a debug info's user");
        reader.text("a debug info's message");
    }
    contents.tickMarks = readTickMarks(reader);
}

}  // namespace

// Each section's checksum is checked before anything in it is read.
// The header's section; a file whose header cannot be had and whose first
// bytes hold no game type is another kind of file, not a damaged recording.
std::string_view headerSection(std::string_view file, std::size_t& at) {
    try {
        return checkedSection(file, at, "header");
    } catch (const ReadFault&) {
        if (file.size() >= kGameTypeWithin && file.substr(0, kGameTypeWithin).find(kGameTypePrefix) == std::string_view::npos)
            throw ReadFault(fmt::format("not a recorded match: no game type in its first {} bytes", kGameTypeWithin));
        throw;
    }
}

FileContents readFileContents(std::string_view file) {
    std::size_t at = 0;
    FileContents contents;
    const std::size_t headerStart = at + 8;
    contents.properties = readHeader(ByteReader(headerSection(file, at), "header", headerStart));
    const std::size_t bodyStart = at + 8;
    const std::string_view body = checkedSection(file, at, "body");
    if (at != file.size()) throw ReadFault("the file goes on after the body, " + counted(file.size() - at, "byte") + " more");
    readBody(ByteReader(body, "body", bodyStart), contents);
    return contents;
}

}  // namespace standin::replay
