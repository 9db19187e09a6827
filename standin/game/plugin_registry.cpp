// What plugins registered: notifiers, hooks and the log of every registration.
#include "standin/game/plugin_registry.h"

namespace standin {

// Keeps plugins' notifiers and hooks by name, with a running log of registrations, all under one
// mutex. Callbacks are copied out under the lock and called without it, so a plugin's code may
// call back into the registry.
void PluginRegistry::addNotifier(const std::string& name, Notifier handler, std::string description) {
    std::lock_guard lock(mutex_);
    // A second notifier of the same name replaces the first, while the log keeps both.
    notifiers_[name] = {std::move(handler), std::move(description)};
    history_.push_back("notifier " + name);
}

Notifier PluginRegistry::findNotifier(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = notifiers_.find(name);
    return found == notifiers_.end() ? Notifier() : found->second.first;
}

std::vector<std::pair<std::string, std::string>> PluginRegistry::notifierDescriptions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> described;
    for (const auto& [name, notifier] : notifiers_) described.emplace_back(name, notifier.second);
    return described;
}

void PluginRegistry::addHook(const std::string& functionName, HookCallback callback) {
    std::lock_guard lock(mutex_);
    // Hooks add up: a callback registered twice runs twice.
    hooks_[functionName].push_back(std::move(callback));
    history_.push_back("hook " + functionName);
}

void PluginRegistry::runHooks(const std::string& functionName, std::uintptr_t caller, void* params) const {
    std::vector<HookCallback> callbacks;
    {
        std::lock_guard lock(mutex_);
        auto found = hooks_.find(functionName);
        if (found == hooks_.end()) return;
        // Copied so that the lock is free during the calls, as a hook that registers another would
        // otherwise deadlock. One added meanwhile runs from the next call on.
        callbacks = found->second;
    }
    for (const HookCallback& callback : callbacks) callback(caller, params, functionName);
}

std::size_t PluginRegistry::hookCount(const std::string& functionName) const {
    std::lock_guard lock(mutex_);
    auto found = hooks_.find(functionName);
    return found == hooks_.end() ? 0 : found->second.size();
}

std::vector<std::string> PluginRegistry::history() const {
    std::lock_guard lock(mutex_);
    return history_;
}

void PluginRegistry::noteVariable(const std::string& name) {
    std::lock_guard lock(mutex_);
    history_.push_back("cvar " + name);
}

void PluginRegistry::clear() {
    // The log is kept, so history() still lists what was registered before.
    std::lock_guard lock(mutex_);
    notifiers_.clear();
    hooks_.clear();
}

}  // namespace standin
