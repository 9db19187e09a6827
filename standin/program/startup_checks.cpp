// Checking the --exec files and the --match script before loading.
#include "standin/program/startup_checks.h"

#include "standin/console/whole_file.h"

namespace standin {

namespace {

std::string execFileProblem(const std::string& path) {
    const common::Checked<std::string> read = readWholeFile(path);
    return read ? std::string() : "cannot read --exec file " + path + ": " + read.error();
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
