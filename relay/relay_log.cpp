// The relay's one writer of lines (see relay_log.h).
#include "relay/relay_log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace relay {
namespace {

namespace fs = std::filesystem;

// Sends the relay's lines to a standard stream and, once openRelayLog has succeeded, to a log file
// too. Both public line functions go through write and share one Writer, so the file holds both
// kinds in the order written. Earlier lines reach the stream only.
struct Writer {
    std::mutex mutex;
    std::ofstream file;  // open with --log-file
};

Writer& writer() {
    static Writer instance;
    return instance;
}

void write(std::FILE* stream, const std::string& text) {
    Writer& out = writer();
    // Held over both outputs, so lines from different threads neither mix nor change order between
    // stream and file.
    const std::lock_guard lock(out.mutex);
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    if (out.file.is_open()) out.file << text << std::flush;
}

// Why `path` cannot be opened to append to, in a player's words.
std::string whyNotOpened(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) return "it is a folder, not a file";
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) return "its folder " + folder.string() + " is missing";
    return "it cannot be written there (no permission, or the file is read-only)";
}

}  // namespace

common::Checked<bool> openRelayLog(const std::string& path) {
    // Binary mode keeps "\n" from becoming "\r\n" on Windows. A failed open leaves the shared
    // writer untouched.
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) return common::Failure{"--log-file " + path + ": cannot open it: " + whyNotOpened(path)};
    Writer& out = writer();
    const std::lock_guard lock(out.mutex);
    out.file = std::move(file);
    return true;
}

void relayLine(const std::string& line) { write(stderr, "quiplark-relay: " + line + "\n"); }

void relayOutput(const std::string& line) { write(stdout, line + "\n"); }

}  // namespace relay
