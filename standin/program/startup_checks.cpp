// Checking the --exec files and the --match script before loading.
#include "standin/program/startup_checks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace standin {

namespace {

std::string execFileProblem(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return "cannot read --exec file " + path + ": it is a folder";
    std::ifstream in(path);
    if (!in) return "cannot read --exec file " + path + ": " + std::strerror(errno);
    return {};
}

}  // namespace

common::Checked<std::optional<MatchToPlay>> checkInputFiles(const ProgramOptions& options) {
    for (const std::string& file : options.execFiles)
        if (std::string problem = execFileProblem(file); !problem.empty()) return common::Failure{problem};
    if (options.matchFile.empty()) return std::optional<MatchToPlay>();
    auto loaded = loadMatch(options.matchFile, options.botName);
    if (!loaded) return common::Failure{loaded.error()};
    return std::optional<MatchToPlay>(std::move(*loaded));
}

}  // namespace standin
