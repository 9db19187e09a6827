// The input's own commands, as one table: quit, wait and help, which every
// way in (standard input, match scripts, the window's console line) knows
// before any host or plugin command. Host::runWords answers them; help lists
// them from here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum class InputCommandKind {
    kQuit,  // ends the input
    kWait,  // lets the game run a while before the next line is read
    kHelp,  // lists the commands and the variables (on the game thread)
};

struct InputCommand {
    const char* name;
    const char* help;  // help's line
    InputCommandKind kind;
};

// The input's commands, in the order help lists them.
const std::vector<InputCommand>& inputCommands();
const InputCommand* findInputCommand(std::string_view name);

// What `wait` is told when its words are no number of milliseconds.
extern const char* const kWaitUsage;

// The time `wait MS` asks for (the words, the name first): digits only, and
// no more than an int holds, since a larger number would otherwise be cut
// silently to about 25 days; nullopt for anything else.
std::optional<std::chrono::milliseconds> waitTimeOf(const std::vector<std::string>& words);

}  // namespace standin
