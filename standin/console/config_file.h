// The saved configuration: a JSON object of variable names and values,
// replaced atomically so a crash never leaves a torn file.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace standin {

// A configuration's text read: a JSON object whose values are strings,
// numbers or booleans (the last two kept as their JSON text: 7, 0.5, true).
struct ConfigText {
    std::map<std::string, std::string> values;
    std::vector<std::string> leftOut;  // names whose value is of another kind
    std::string problem;               // set when the text is no JSON object: nothing is taken
};
ConfigText parseConfig(const std::string& text);

// The values in `path`; an empty map when there is no file. A file that is
// no JSON object is ignored whole; entries of another kind are left out and
// the rest taken. Either way `problem` says so, and the file is first copied
// to `path`.damaged, since the next save replaces it.
std::map<std::string, std::string> readConfig(const std::string& path, std::string& problem);

// The text writeConfig saves: the values as a JSON object of strings.
std::string configText(const std::map<std::string, std::string>& values);

// Writes a temporary file beside `path`, flushes it and renames it over `path`.
// Returns an error text, empty on success.
std::string writeConfig(const std::string& path, const std::map<std::string, std::string>& values);

// ~/.config/quiplark/host.cfg, or under $XDG_CONFIG_HOME when set;
// %APPDATA%\quiplark\host.cfg on Windows.
std::string defaultConfigPath();

}  // namespace standin
