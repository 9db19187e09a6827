// The two configurations the kill tests save over each other: large enough
// that a kill often lands while one is being written, and different in every
// value, so a file that mixes them, or is cut short, is seen at once.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace quiplark_test {

inline constexpr std::size_t kConfigValueBytes = 2 * 1024 * 1024;

// Version 'A' or 'B'.
inline std::map<std::string, std::string> configVersion(char version) {
    std::string history(kConfigValueBytes, version);
    for (std::size_t i = 0; i < history.size(); i += 64) history[i] = '"';  // escaped when written
    return {{"message_json_string", history}, {"seed", std::string(1, version)}, {"temperature", "7"}};
}

}  // namespace quiplark_test
