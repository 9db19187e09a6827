// The plugin's console log: one line per call, through the shared console handle.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "sdk/cvar.h"

// Set by onLoad; the log functions write through it.
extern std::shared_ptr<CVarManagerWrapper> sharedConsole;

void writeLogLine(std::string line);
std::string bareFunctionName(std::string_view signature);

template <typename... Args>
void logLine(fmt::format_string<Args...> format, Args&&... args) {
    writeLogLine(fmt::format(format, std::forward<Args>(args)...));
}

// Formats the message, then appends the caller's location as
// "[function (file:line)]".
template <typename... Args>
struct debugLogLine {
    debugLogLine(fmt::format_string<Args...> format, Args&&... args,
                 std::source_location location = std::source_location::current()) {
        std::string message = fmt::format(format, std::forward<Args>(args)...);
        std::string where = fmt::format("[{} ({}:{})]", bareFunctionName(location.function_name()), location.file_name(), location.line());
        writeLogLine(fmt::format("{} {}", message, where));
    }
};

template <typename... Args>
debugLogLine(fmt::format_string<Args...>, Args&&...) -> debugLogLine<Args...>;
