// What quiplark-host checks before it loads the plugin, so a mistake in the
// input is reported at once, with nothing loaded or saved: the --exec files
// are read, and the --match file (a script or a recorded match) is read and
// checked whole. What is read here is what runs: no file is read twice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin/play/match_file.h"
#include "standin/program/options.h"

namespace standin {

struct InputFiles {
    std::vector<std::string> execTexts;  // each --exec file's text, in their order
    std::optional<MatchToPlay> match;    // none without --match
};

// The files `options` names, read and checked; or the first problem with them.
common::Checked<InputFiles> checkInputFiles(const ProgramOptions& options);

}  // namespace standin
