// The SDK's console handles, on the stand-in host. A CVarWrapper's opaque
// value is the address of the host's Variable; the manager's pointer stays
// null, and both find the host through host_access.h.
#include "sdk/cvar.h"

#include "standin/sdk/host_access.h"

using standin::Host;

namespace {

// Turns a handle's number back into the host's variable. Nothing is checked here: callers first
// rule out 0, and the variable must still be at that address.
standin::Variable& variableAt(std::uintptr_t address) { return *reinterpret_cast<standin::Variable*>(address); }

}  // namespace

CVarWrapper::CVarWrapper(std::uintptr_t variableAddress) : variable_(variableAddress) {}
CVarWrapper::CVarWrapper(const CVarWrapper& other) = default;
// Only the address is copied, so both handles then refer to the same variable.
CVarWrapper& CVarWrapper::operator=(CVarWrapper other) {
    variable_ = other.variable_;
    return *this;
}
CVarWrapper::~CVarWrapper() = default;

CVarWrapper::operator bool() { return variable_ != 0; }

std::string CVarWrapper::getStringValue() {
    // The host is looked up on each call and not kept, so a handle used while there is none reads
    // as an empty string.
    Host* host = Host::current();
    if (!variable_ || !host) return {};
    return host->variables().get(variableAt(variable_));
}

int CVarWrapper::getIntValue() { return standin::parseLeadingInt(getStringValue()); }

void CVarWrapper::setValue(std::string value) {
    Host* host = Host::current();
    if (!variable_ || !host) return;
    host->variables().set(variableAt(variable_), std::move(value));
}

// Goes through the text overload and so shares its checks; 5 is set as "5".
void CVarWrapper::setValue(int value) { setValue(std::to_string(value)); }

void CVarWrapper::addOnValueChanged(std::function<void(std::string, CVarWrapper)> handler) {
    Host* host = Host::current();
    if (!variable_ || !host) return;
    // The closure keeps the address, not this, because the wrapper may be gone when the value
    // changes. Each call gets a new handle to the same variable.
    host->variables().addHandler(variableAt(variable_),
                                 [self = variable_, handler = std::move(handler)](std::string previous) {
                                     handler(std::move(previous), CVarWrapper(self));
                                 });
}

CVarManagerWrapper::CVarManagerWrapper() = default;
// Nothing is taken from the source: the methods here find the host themselves, so a copy works the
// same.
CVarManagerWrapper::CVarManagerWrapper(const CVarManagerWrapper&) {}
CVarManagerWrapper& CVarManagerWrapper::operator=(CVarManagerWrapper) { return *this; }
CVarManagerWrapper::~CVarManagerWrapper() = default;

CVarWrapper CVarManagerWrapper::registerCvar(std::string name, std::string defaultValue, std::string description,
                                             bool searchable, bool hasMin, float min, bool hasMax, float max,
                                             bool saveToConfig) {
    Host* host = Host::current();
    // A handle of 0 tests false, its setters do nothing and its text is empty.
    if (!host) return CVarWrapper(0);
    standin::Variable variable;
    // Copied, not moved, because the registry needs the name again below.
    variable.name = name;
    variable.defaultValue = std::move(defaultValue);
    variable.description = std::move(description);
    variable.searchable = searchable;
    variable.hasMin = hasMin;
    variable.min = min;
    variable.hasMax = hasMax;
    variable.max = max;
    variable.saved = saveToConfig;
    standin::Variable& stored = host->variables().add(std::move(variable));
    host->registry().noteVariable(name);
    // The address is that of the host's stored variable, not of the local one, which ends with
    // this call. It must not move while handles or their change handlers use it.
    return CVarWrapper(reinterpret_cast<std::uintptr_t>(&stored));
}

CVarWrapper CVarManagerWrapper::getCvar(std::string name) {
    Host* host = Host::current();
    // Without a host, or when find gives a null pointer, the handle tests false.
    return CVarWrapper(host ? reinterpret_cast<std::uintptr_t>(host->variables().find(name)) : 0);
}

void CVarManagerWrapper::registerNotifier(std::string name, std::function<void(std::vector<std::string>)> handler,
                                          std::string description, unsigned char) {
    // Without a host the handler is dropped, not kept for later.
    if (Host* host = Host::current()) host->registry().addNotifier(name, std::move(handler), std::move(description));
}

void CVarManagerWrapper::log(std::string text) {
    if (Host* host = Host::current()) host->console().log(std::move(text));
}
