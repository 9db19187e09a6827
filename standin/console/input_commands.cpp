// The input's own commands: their table and `wait`'s argument.
#include "standin/console/input_commands.h"

#include <algorithm>
#include <charconv>

namespace standin {

// Holds the table of the input's own commands, looks an entry up by its exact name and reads the
// argument of `wait`. The table is built on the first call and never changes, so the pointers
// findInputCommand returns stay valid while the program runs.
const std::vector<InputCommand>& inputCommands() {
    static const std::vector<InputCommand> commands = {
        {"quit", "quit: stops the host at once", InputCommandKind::kQuit},
        {"wait", "wait MS: lets the game run MS milliseconds before the next line is read", InputCommandKind::kWait},
        {"help", "help: lists the commands and the variables", InputCommandKind::kHelp},
    };
    return commands;
}

const InputCommand* findInputCommand(std::string_view name) {
    const std::vector<InputCommand>& commands = inputCommands();
    auto found = std::find_if(commands.begin(), commands.end(),
                              [name](const InputCommand& command) { return name == command.name; });
    return found == commands.end() ? nullptr : &*found;
}

const char* const kWaitUsage = "usage: wait MS (0 to 2147483647)";

std::optional<std::chrono::milliseconds> waitTimeOf(const std::vector<std::string>& words) {
    // A wrong number of words becomes an empty text, which the check below refuses.
    const std::string text = words.size() == 2 ? words[1] : "";
    int milliseconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    // from_chars itself refuses a plus sign, leading blanks and 2147483648 (out of range), but it
    // accepts a minus and stops quietly after the 10 of "10s", hence the sign and end checks.
    const bool fits = !text.empty() && text[0] != '-' && error == std::errc() && end == text.data() + text.size();
    if (!fits) return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

}  // namespace standin
