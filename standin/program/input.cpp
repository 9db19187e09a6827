// Running the program's input through the host.
#include "standin/program/input.h"

#include <fstream>
#include <iostream>
#include <string>

#include "standin/script/match_player.h"

namespace standin {

namespace {

// Runs lines until the end of `in` or `quit`; false after quit.
bool runLines(Host& host, std::istream& in) {
    std::string line;
    while (std::getline(in, line))
        if (!host.runLine(line)) return false;
    return true;
}

constexpr InputEnd kQuit{0, true};
constexpr InputEnd kUnreadable{2, true};

}  // namespace

InputEnd runInput(Host& host, const ProgramOptions& options, const std::optional<MatchScript>& script) {
    for (const std::string& file : options.execFiles) {
        std::ifstream in(file);
        if (!in) {
            host.console().notice("cannot read --exec file " + file);
            return kUnreadable;
        }
        if (!runLines(host, in)) return kQuit;
    }
    if (script && !playMatchScript(host, *script)) return kQuit;
    if (!runLines(host, std::cin)) return kQuit;
    return {};
}

void waitForReplies(Host& host, const ProgramOptions& options) {
    if (!host.waitIdle(options.idleBound)) host.console().notice("stopping with replies still outstanding");
}

}  // namespace standin
