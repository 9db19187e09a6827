// quiplark-host's input: the console lines of the --exec files, then the
// --match script, then standard input, each line through Host::runLine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin/script/match_script.h"
#include "standin/host.h"
#include "standin/program/options.h"

namespace standin {

// `execTexts` are the --exec files' texts and `script` the --match script,
// read and checked before the plugin loaded. False when `quit` stopped it.
bool runInput(Host& host, const std::vector<std::string>& execTexts, const std::optional<MatchScript>& script);

// At the end of input: waits at most --idle-wait for replies still coming.
void waitForReplies(Host& host, const ProgramOptions& options);

}  // namespace standin
