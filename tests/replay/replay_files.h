// The four real recorded matches the tests read: at $QUIPLARK_REPLAYS, else
// in ../shared/replays beside the checkout. When they are not there, the
// tests that need them skip and say where they looked.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace quiplark_test {

inline const char* const kBotMatch = "colonelpanic8-double-tap-third-goal-2026-05-24.replay";
inline const char* const kPrivateDuel = "problematic-private-duel-2026-03-20.replay";
inline const char* const kForfeitDuel = "post-eac-ranked-duel-2026-04-28-a.replay";
inline const char* const kDoubles = "recent-ranked-doubles-2026-03-10.replay";

inline std::filesystem::path replaysFolder() {
    if (const char* folder = std::getenv("QUIPLARK_REPLAYS"); folder && *folder) return folder;
    return std::filesystem::path(QUIPLARK_SOURCE_DIR).parent_path() / "shared" / "replays";
}

inline std::string replayPath(const std::string& name) { return (replaysFolder() / name).string(); }

// Why the tests cannot run on the real files, or nullopt when they can.
inline std::optional<std::string> replaysMissing() {
    for (const char* name : {kBotMatch, kPrivateDuel, kForfeitDuel, kDoubles})
        if (!std::filesystem::is_regular_file(replayPath(name)))
            return "the recorded matches are not there: no " + replayPath(name) +
                   " (set QUIPLARK_REPLAYS to the folder that holds them)";
    return std::nullopt;
}

inline std::string replayBytes(const std::string& name) { return readFile(replayPath(name)); }

}  // namespace quiplark_test

#define SKIP_WITHOUT_REPLAYS()                                                               \
    do {                                                                                     \
        if (const auto missing = ::quiplark_test::replaysMissing()) GTEST_SKIP() << *missing; \
    } while (false)
