// The saved configuration: a JSON object of variable names and values,
// replaced atomically so a crash never leaves a torn file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/checked.h"

namespace standin {

// A configuration's text read: a JSON object whose values are strings,
// numbers or booleans (the last two kept as their JSON text: 7, 0.5, true).
// A text that is no JSON object fails whole: nothing is taken.
struct ConfigText {
    std::map<std::string, std::string> values;
    std::vector<std::string> leftOut;  // names whose value is of another kind
};
common::Checked<ConfigText> parseConfig(const std::string& text);

// What the host takes from its saved configuration: the values, and a
// notice for the player when something had to be left out.
struct SavedConfig {
    std::map<std::string, std::string> values;
    std::string notice;  // empty when the file was taken whole, or there was none
};

// The values in `path`; none when there is no file. A file that is no JSON
// object is ignored whole; entries of another kind are left out and the
// rest taken. Either way the notice says so, and the file is first copied
// to `path`.damaged, since the next save replaces it.
SavedConfig readConfig(const std::string& path);

// The text writeConfig saves: the values as a JSON object of strings.
std::string configText(const std::map<std::string, std::string>& values);

// Writes a temporary file beside `path`, flushes it and renames it over `path`.
common::Done writeConfig(const std::string& path, const std::map<std::string, std::string>& values);

// ~/.config/quiplark/host.cfg, or under $XDG_CONFIG_HOME when set;
// %APPDATA%\quiplark\host.cfg on Windows.
std::string defaultConfigPath();

}  // namespace standin
