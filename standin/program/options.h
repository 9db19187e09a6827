// The program quiplark-host: its command line (this file), the checks before
// loading (startup_checks.h), the input (input.h) and main. Uses the Host
// and, through it, the parts, and the match scripts' loader and player
// (standin/script/).
//
// quiplark-host's command line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/checked.h"

namespace standin {

struct ProgramOptions {
    std::string modulePath;  // relative to the working folder; empty: Quiplark.so (Quiplark.dll on Windows) beside the program
    std::string configPath;  // empty: the default path, unless noConfig
    bool noConfig = false;
    std::vector<std::string> execFiles;
    std::string matchFile;  // a match script or a recorded match, told apart by content
    double speed = 1.0;     // --speed: the match played that many times faster
    bool printScript = false;  // --print-script: write the match's script and exit
    std::string botName;    // --bot: with a recorded match, the player who is the bot
    std::string server;  // http://HOST:PORT, normalised: no trailing / or /v1
    // Longer than the relay's --upstream-timeout default (60000 ms), so its 504 and chat line arrive first.
    std::chrono::milliseconds httpTimeout{70000};
    std::chrono::milliseconds idleBound{30000};
    bool gui = false;
    std::string screenshotPath;
    bool help = false;
};

// Parses argv, or says what is wrong with it.
common::Checked<ProgramOptions> parseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;
// What a bad command line's message ends with, instead of the whole usage.
extern const char* const kHelpHint;

}  // namespace standin
