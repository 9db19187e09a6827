// What quiplark-host checks before it loads the plugin, so a mistake in the
// input is reported at once, with nothing loaded or saved: the --exec files
// can be read and the --match file (a script or a recorded match) is read
// and checked whole.
#pragma once

#include <optional>
#include <string>

#include "standin/script/match_file.h"
#include "standin/program/options.h"

namespace standin {

// The match to play (none without --match), read and checked; or the first
// problem with the files `options` names.
common::Checked<std::optional<MatchToPlay>> checkInputFiles(const ProgramOptions& options);

}  // namespace standin
