// The host's own console commands, the match and its events, and help's list of every command.
#include <algorithm>

#include "standin/console/command_line.h"
#include "standin/console/input_commands.h"
#include "standin/game/match_commands.h"
#include "standin/host.h"

namespace standin {

namespace {

// The host's commands in the order help lists them: the input's own, then
// the match's (each in its table's order). Commands added later follow, by name.
std::vector<std::string> hostCommandOrder() {
    std::vector<std::string> order;
    for (const InputCommand& command : inputCommands()) order.push_back(command.name);
    for (const MatchCommand& command : matchCommands()) order.push_back(command.name());
    return order;
}

// A value as help shows it, on one line: blanks run together, long values
// cut, quoted when it holds a blank or is empty.
std::string shownValue(const std::string& value) {
    constexpr std::size_t kShown = 60;
    std::string shown;
    for (char c : value) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (blank && !shown.empty() && shown.back() == ' ') continue;
        shown += blank ? ' ' : c;
    }
    if (shown.size() > kShown) shown = shown.substr(0, kShown) + "...";
    return shown.empty() || shown.find(' ') != std::string::npos ? quoteWord(shown) : shown;
}

}  // namespace

void Host::listCommands() {
    console_.log("Host commands:");
    const std::vector<std::string> listed = hostCommandOrder();
    for (const std::string& name : listed) {
        if (auto command = hostCommands_.find(name); command != hostCommands_.end()) console_.log("  " + command->second.help);
        else if (const InputCommand* own = findInputCommand(name)) console_.log(std::string("  ") + own->help);
    }
    for (const auto& [name, command] : hostCommands_)
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) console_.log("  " + command.help);
    console_.log("Plugin commands:");
    for (const auto& [name, description] : registry_.notifierDescriptions())
        console_.log("  " + name + (description.empty() ? "" : ": " + description));
    console_.log("Variables (NAME prints the value, NAME VALUE stores it):");
    for (const std::string& name : variables_.names()) {
        const Variable* variable = variables_.find(name);
        const std::string value = "  " + name + " = " + shownValue(variables_.get(*variable));
        console_.log(variable->description.empty() ? value : value + ": " + variable->description);
    }
}

// Each match command of the table runs its part and then tells its "[match]" line.
void Host::addMatchCommands() {
    for (const MatchCommand& command : matchCommands()) {
        addHostCommand(command.name(), command.help, [this, &command](const std::vector<std::string>& words) {
            playMatchCommand(command, matchArgumentsOf(command, words));
        });
    }
}

void Host::playMatchCommand(const MatchCommand& command, const MatchArguments& arguments) {
    const MatchSnapshot before = snapshotOf(world_);
    MatchActions actions{world_, [this](const char* function, std::vector<std::uintptr_t> params) {
                             runGameFunction(function, std::move(params));
                         }};
    command.run(actions, arguments);
    if (command.event == MatchEvent::kMatchStart) matchStartFrame_ = loop_.clockFrames();
    if (auto text = command.describe(arguments, before, snapshotOf(world_))) tellMatch(*text);
}

void Host::runMatchEvent(MatchEvent event, const MatchArguments& arguments) {
    const MatchCommand& command = matchCommand(event);
    loop_.runAndWait([&] {
        try {
            playMatchCommand(command, arguments);
        } catch (const std::exception& e) {
            tellFailure(command.name(), e);
        }
    });
}

}  // namespace standin
