// quiplark-host's input: the console lines of the --exec files, then the
// --match script, then standard input, each line through Host::runLine.
#pragma once

#include <optional>

#include "standin/script/match_script.h"
#include "standin/host.h"
#include "standin/program/options.h"

namespace standin {

struct InputEnd {
    int status = 0;        // 2: an --exec file could not be read
    bool stopped = false;  // quit was typed, or an input could not be read
};

// `script` is the --match script, read and checked before the plugin loaded.
InputEnd runInput(Host& host, const ProgramOptions& options, const std::optional<MatchScript>& script);

// At the end of input: waits at most --idle-wait for replies still coming.
void waitForReplies(Host& host, const ProgramOptions& options);

}  // namespace standin
