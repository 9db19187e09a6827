// Reading a whole file at once, for the readers of outside files in both
// programs: the host's --exec files, its --match file and its saved
// configuration, the relay's persona file.
//  - a folder is refused, not read;
//  - with a bound, no more than one byte past it is read, so a huge file
//    costs no memory;
//  - a failure says its kind and the system's words, so each reader words
//    it for its player.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace common {

enum class FileTrouble {
    kMissing,     // no file of that name
    kFolder,      // a folder, not a file
    kUnreadable,  // it cannot be opened or read
    kTooLarge,    // it holds more than the bound
};

struct WholeFile {
    std::string bytes;                   // the whole file, when there is no trouble
    std::optional<FileTrouble> trouble;  // set: the bytes could not be had
    // Why, in a few words to follow "cannot read FILE: ": the system's own
    // ("No such file or directory"), "it is a folder" or "it is over N bytes".
    std::string reason;

    explicit operator bool() const { return !trouble; }
};

inline WholeFile readWholeFile(const std::string& path,
                               std::size_t maxBytes = std::numeric_limits<std::size_t>::max() - 1) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return {{}, FileTrouble::kFolder, "it is a folder"};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        return {{}, error == ENOENT ? FileTrouble::kMissing : FileTrouble::kUnreadable, std::strerror(error)};
    }
    WholeFile file;
    char chunk[64 * 1024];
    while (in && file.bytes.size() <= maxBytes) {
        in.read(chunk, sizeof chunk);
        file.bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad() || (!in.eof() && file.bytes.size() <= maxBytes))
        return {{}, FileTrouble::kUnreadable, std::strerror(errno ? errno : EIO)};
    if (file.bytes.size() > maxBytes) return {{}, FileTrouble::kTooLarge, "it is over " + std::to_string(maxBytes) + " bytes"};
    return file;
}

}  // namespace common
