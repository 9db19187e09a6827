// --system-prompt FILE: the persona the relay puts in each completion's first
// system message, taken from a file the player may edit while playing.
//  - read whole at start: a file that is missing, unreadable, over 1 MiB or
//    not UTF-8 refuses the start; a UTF-8 byte order mark (as some Windows
//    editors write) is dropped, the rest is the text as it stands, line
//    breaks included;
//  - read again at a completion when its modification time or size has
//    changed since the last look (one stat per completion);
//  - a file that later cannot be used keeps the last text it gave, and says
//    so once; once it is usable again it says that, and a later break is told
//    again.
// Not handled: a change of permissions alone changes neither the time nor the
// size, so it is seen only at the next edit (the text kept is the file's own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/checked.h"

namespace relay {

// The line the relay's start and --check give for the persona file in use:
// "persona: the file FILE replaces the system prompt edited in the settings panel".
std::string personaLine(const std::string& path);

class SystemPromptFile {
public:
    // The file read once, or the one line to refuse the start with.
    static common::Checked<std::unique_ptr<SystemPromptFile>> open(const std::string& path);

    struct Current {
        std::string text;    // the persona to send
        std::string notice;  // empty, or one line for the relay to print
    };
    // The persona for a completion about to go upstream. Safe from any thread.
    Current current();

private:
    struct Stamp {
        std::filesystem::file_time_type modified{};
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };

    static std::optional<Stamp> stampOf(const std::string& path);
    SystemPromptFile(std::string path, std::string text, std::optional<Stamp> stamp);

    const std::string path_;
    std::mutex mutex_;
    std::string text_;
    std::optional<Stamp> stamp_;  // at the last read, good or not; nullopt: there was no file
    bool broken_ = false;         // the last read failed and said so
};

}  // namespace relay
