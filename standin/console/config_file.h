// The saved configuration: a JSON object of variable names and values,
// replaced atomically so a crash never leaves a torn file.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace standin {

// The values in `path`; an empty map when there is no file. A damaged file
// gives an error text in `problem` and an empty map, and is copied to
// `path`.damaged first, since the next save replaces it.
std::map<std::string, std::string> readConfig(const std::string& path, std::string& problem);

// Writes a temporary file beside `path`, flushes it and renames it over `path`.
// Returns an error text, empty on success.
std::string writeConfig(const std::string& path, const std::map<std::string, std::string>& values);

// ~/.config/quiplark/host.cfg, or under $XDG_CONFIG_HOME when set;
// %APPDATA%\quiplark\host.cfg on Windows.
std::string defaultConfigPath();

}  // namespace standin
