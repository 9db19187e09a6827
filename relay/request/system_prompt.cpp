// The persona file (see system_prompt.h).
#include "relay/request/system_prompt.h"

#include <optional>
#include <system_error>

#include "common/utf8.h"
#include "common/whole_file.h"

namespace relay {
namespace {

namespace fs = std::filesystem;

// A persona is a few lines; a larger file is most likely the wrong one.
constexpr std::size_t kMaxPromptBytes = 1024 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// Nullopt when there is no file to stamp. A folder's size is 0: the read says what is wrong.
std::optional<SystemPromptFile::Stamp> SystemPromptFile::stampOf(const std::string& path) {
    std::error_code error;
    Stamp stamp;
    stamp.modified = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    stamp.size = fs::file_size(path, error);
    if (error) stamp.size = 0;
    return stamp;
}

namespace {

// The text, or what is wrong with the file ("is missing", ...), without the path.
common::Checked<std::string> readPrompt(const std::string& path) {
    common::WholeFile file = common::readWholeFile(path, kMaxPromptBytes);
    if (file.trouble) {
        switch (*file.trouble) {
        case common::FileTrouble::kMissing:
            return common::Failure{"is missing"};
        case common::FileTrouble::kFolder:
            return common::Failure{"is a folder, not a file"};
        case common::FileTrouble::kUnreadable:
            return common::Failure{"cannot be read"};
        case common::FileTrouble::kTooLarge:
            return common::Failure{"is over " + std::to_string(kMaxPromptBytes) + " bytes"};
        }
    }
    std::string& text = file.bytes;
    if (const std::size_t bad = common::firstNonUtf8Byte(text); bad != std::string::npos)
        return common::Failure{"is not UTF-8 text (at byte " + std::to_string(bad) + ")"};
    if (text.rfind(kByteOrderMark, 0) == 0) text.erase(0, kByteOrderMark.size());
    return std::move(text);
}

}  // namespace

std::string personaLine(const std::string& path) {
    return "persona: the file " + path + " replaces the system prompt edited in the settings panel";
}

common::Checked<std::unique_ptr<SystemPromptFile>> SystemPromptFile::open(const std::string& path) {
    const std::optional<Stamp> stamp = stampOf(path);
    auto text = readPrompt(path);
    if (!text) return common::Failure{"--system-prompt " + path + ": the file " + text.error()};
    return std::unique_ptr<SystemPromptFile>(new SystemPromptFile(path, std::move(*text), stamp));
}

SystemPromptFile::SystemPromptFile(std::string path, std::string text, std::optional<Stamp> stamp)
    : path_(std::move(path)), text_(std::move(text)), stamp_(stamp) {}

// The stamp is taken before the read: a write that lands during the read
// leaves a newer stamp, so the next completion reads the file again.
SystemPromptFile::Current SystemPromptFile::current() {
    std::lock_guard lock(mutex_);
    const std::optional<Stamp> look = stampOf(path_);
    if (look == stamp_) return {text_, ""};
    stamp_ = look;
    auto text = readPrompt(path_);
    if (!text) {
        if (broken_) return {text_, ""};
        broken_ = true;
        return {text_, "the system prompt file " + path_ + " " + text.error() +
                           " now; the relay keeps sending the text it last read from it"};
    }
    text_ = std::move(*text);
    if (!broken_) return {text_, ""};
    broken_ = false;
    return {text_, "the system prompt file " + path_ + " can be used again; its text is sent from now on"};
}

}  // namespace relay
