// Where the relay's lines go: each line it writes on standard error (its own
// "quiplark-relay: " in front) or on standard output, and with --log-file
// appended to that file too, the same text, so a player can attach the file
// to a question. One writer for the whole program, safe from any thread.
#pragma once

#include <string>

#include "common/checked.h"

namespace relay {

// Opens `path` for appending; the one line to refuse the start with when it cannot.
common::Checked<bool> openRelayLog(const std::string& path);

// "quiplark-relay: LINE" on standard error, and in the log file.
void relayLine(const std::string& line);

// LINE on standard output, and in the log file.
void relayOutput(const std::string& line);

}  // namespace relay
