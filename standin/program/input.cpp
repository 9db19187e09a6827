// Running the program's input through the host.
#include "standin/program/input.h"

#include <iostream>
#include <sstream>
#include <string>

#include "standin/play/match_player.h"

namespace standin {

namespace {

// Runs lines until the end of `in` or `quit`; false after quit.
bool runLines(Host& host, std::istream& in) {
    std::string line;
    while (std::getline(in, line))
        if (!host.runLine(line)) return false;
    return true;
}

}  // namespace

bool runInput(Host& host, const std::vector<std::string>& execTexts, const std::optional<MatchScript>& script) {
    for (const std::string& text : execTexts) {
        std::istringstream lines(text);
        if (!runLines(host, lines)) return false;
    }
    if (script && !playMatchScript(host, *script)) return false;
    return runLines(host, std::cin);
}

void waitForReplies(Host& host, const ProgramOptions& options) {
    if (!host.waitIdle(options.idleBound)) host.console().notice("stopping with replies still outstanding");
}

}  // namespace standin
