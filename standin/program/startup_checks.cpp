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

std::string checkInputFiles(const ProgramOptions& options, std::optional<MatchToPlay>& match) {
    for (const std::string& file : options.execFiles)
        if (std::string problem = execFileProblem(file); !problem.empty()) return problem;
    if (options.matchFile.empty()) return {};
    auto loaded = loadMatch(options.matchFile, options.botName);
    if (!loaded) return loaded.error();
    match = std::move(*loaded);
    return {};
}

}  // namespace standin
