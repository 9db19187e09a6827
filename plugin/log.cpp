// The log functions' one way out: a console line through the shared handle.
#include "plugin/log.h"

#include <string_view>

void writeLogLine(std::string line) { sharedConsole->log(std::move(line)); }

// The compiler names a function with its return type, class and parameters;
// the log shows only its own name.
std::string bareFunctionName(std::string_view signature) {
    std::string_view name = signature.substr(0, signature.find('('));
    if (auto colons = name.rfind("::"); colons != std::string_view::npos) name.remove_prefix(colons + 2);
    if (auto space = name.rfind(' '); space != std::string_view::npos) name.remove_prefix(space + 1);
    return std::string(name);
}
