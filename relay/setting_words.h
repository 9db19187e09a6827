// How the player changes one of the relay's settings, in the words of how it
// was started: the option on a command line ("--model NAME"), or, when a
// starter script started it (it names itself in QUIPLARK_STARTER), the line
// the player edits in that script ("the line set MODEL= in start-relay.bat").
#pragma once

#include <optional>
#include <string>

namespace relay {

// The environment variable a starter script puts its own file name in.
inline constexpr const char* kStarterVariable = "QUIPLARK_STARTER";

enum class Setting { kUpstream, kModel, kKeyVariable, kTemperatureScale, kUpstreamTimeout };

// "--model NAME", or "the line set MODEL= in start-relay.bat" ("the line
// MODEL= in start-relay.sh" for a shell script); `starter` is the script's
// file name, shown only when it is a plain short name.
std::string settingWords(Setting setting, const std::optional<std::string>& starter);

// The starter's name when it is a plain short one the lines can show.
std::optional<std::string> shownStarter(const std::optional<std::string>& starter);

// The variable a starter script holds `setting` in: "MODEL".
std::string starterVariable(Setting setting);

}  // namespace relay
