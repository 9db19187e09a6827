// What plugins register with the host, but their variables' values
// (console/variables.h): their console commands (notifiers), their
// game-function hooks, and the log of every registration in the order
// made, their variables' included.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

using Notifier = std::function<void(std::vector<std::string> arguments)>;
using HookCallback = std::function<void(std::uintptr_t caller, void* params, std::string functionName)>;

class PluginRegistry {
public:
    void addNotifier(const std::string& name, Notifier handler, std::string description);
    // A copy of the handler, or an empty one.
    Notifier findNotifier(const std::string& name) const;
    // Each notifier's name and the description it was registered with, by name.
    std::vector<std::pair<std::string, std::string>> notifierDescriptions() const;

    void addHook(const std::string& functionName, HookCallback callback);
    // Calls every hook of `functionName`, in registration order (game thread).
    void runHooks(const std::string& functionName, std::uintptr_t caller, void* params) const;
    std::size_t hookCount(const std::string& functionName) const;

    // Every registration in the order made: "cvar NAME", "notifier NAME" or
    // "hook FUNCTION".
    std::vector<std::string> history() const;
    void noteVariable(const std::string& name);

    void clear();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<Notifier, std::string>> notifiers_;
    std::map<std::string, std::vector<HookCallback>> hooks_;
    std::vector<std::string> history_;
};

}  // namespace standin
