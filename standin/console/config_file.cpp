// Reading and atomically replacing the saved configuration.
#include "standin/console/config_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/json_error.h"
#include "common/whole_file.h"

namespace standin {

namespace {

// The host saves over a damaged file when it stops, so the damaged text is
// first copied aside for the player to mend. Says where, or why not.
std::string keepDamagedCopy(const std::string& path) {
    const std::string copy = path + ".damaged";
    std::error_code error;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
    return error ? "no copy kept: " + error.message() : "a copy is kept in " + copy;
}

}  // namespace

common::Checked<ConfigText> parseConfig(const std::string& text) {
    ConfigText config;
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return common::Failure{common::describeJsonError(text, e)};
    }
    if (!document.is_object()) return common::Failure{"not a JSON object"};
    for (const auto& [name, value] : document.items()) {
        if (value.is_string()) config.values[name] = value.get<std::string>();
        else if (value.is_number() || value.is_boolean()) config.values[name] = value.dump();
        else config.leftOut.push_back(name);
    }
    return config;
}

SavedConfig readConfig(const std::string& path) {
    // None yet (the first start), or none to be had: the host starts from the defaults.
    const common::WholeFile file = common::readWholeFile(path);
    if (!file) return {};
    common::Checked<ConfigText> config = parseConfig(file.bytes);
    if (!config)
        return {{}, "ignoring damaged configuration " + path + " (" + keepDamagedCopy(path) + "): " + config.error()};
    SavedConfig saved{std::move(config->values), {}};
    if (!config->leftOut.empty()) {
        std::string names;
        for (const std::string& name : config->leftOut) names += (names.empty() ? "" : ", ") + name;
        saved.notice = "configuration " + path + ": leaving out " + names +
                       " (a value must be a string, a number or true or false; " + keepDamagedCopy(path) + ")";
    }
    return saved;
}

namespace {

#ifdef _WIN32

// Writes `text` to a temporary file beside `path`, flushes it to the disk
// and moves it over `path` in one step. Returns an error text, empty on success.
std::string replaceFile(const std::string& path, const std::string& text) {
    const std::filesystem::path target(path);
    std::filesystem::path temporary = target;
    temporary += ".tmp." + std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "cannot write " + temporary.string() + ": Windows error " + std::to_string(GetLastError());
    DWORD written = 0;
    bool done = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                written == text.size() && FlushFileBuffers(file);
    DWORD error = done ? 0 : GetLastError();
    CloseHandle(file);
    if (done && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        done = false;
        error = GetLastError();
    }
    if (!done) {
        DeleteFileW(temporary.c_str());
        return "cannot save configuration " + path + ": Windows error " + std::to_string(error);
    }
    return {};
}

#else

std::string writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Writes `text` to a temporary file beside `path`, flushes it to the disk
// and renames it over `path`. Returns an error text, empty on success.
std::string replaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot write " + temporary + ": " + std::strerror(errno);
    std::string error = writeAll(fd, text);
    if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
    ::close(fd);
    if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        std::remove(temporary.c_str());
        return "cannot save configuration " + path + ": " + error;
    }
    return {};
}

#endif

}  // namespace

std::string configText(const std::map<std::string, std::string>& values) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, value] : values) document[name] = value;
    // Replace invalid UTF-8 rather than fail: a saved value must never be lost.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

common::Done writeConfig(const std::string& path, const std::map<std::string, std::string>& values) {
    const std::string text = configText(values);
    std::filesystem::path target(path);
    std::error_code ignored;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
    std::string error = replaceFile(path, text);
    if (!error.empty()) return common::Failure{std::move(error)};
    return common::done();
}

std::string defaultConfigPath() {
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"); appData && *appData) return std::string(appData) + "\\quiplark\\host.cfg";
#endif
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/quiplark/host.cfg";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/quiplark/host.cfg";
    return "quiplark-host.cfg";
}

}  // namespace standin
