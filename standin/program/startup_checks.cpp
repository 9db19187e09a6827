// Reading and checking the --exec files and the --match file before loading.
#include "standin/program/startup_checks.h"

#include "common/whole_file.h"

namespace standin {

// Reads the --exec texts in command-line order and only then loads the match, returning at the
// first failure, so an unreadable --exec file is told before a faulty match. An empty `matchFile`
// leaves `match` unset.
common::Checked<InputFiles> checkInputFiles(const ProgramOptions& options) {
    InputFiles files;
    for (const std::string& path : options.execFiles) {
        common::WholeFile file = common::readWholeFile(path);
        if (!file) return common::Failure{"cannot read --exec file " + path + ": " + file.reason};
        files.execTexts.push_back(std::move(file.bytes));
    }
    if (options.matchFile.empty()) return files;
    auto loaded = loadMatch(options.matchFile, options.botName);
    if (!loaded) return common::Failure{loaded.error()};
    files.match = std::move(*loaded);
    return files;
}

}  // namespace standin
