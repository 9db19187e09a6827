// The SDK's console handles, on the stand-in host.
#include "host/cvar.h"
#include "standin/host.h"

namespace {

standin::Host& hostAt(std::uintptr_t address) { return *reinterpret_cast<standin::Host*>(address); }
standin::Variable& variableAt(std::uintptr_t address) { return *reinterpret_cast<standin::Variable*>(address); }

}  // namespace

CVarWrapper::CVarWrapper(std::uintptr_t memoryAddress) : memory_address(memoryAddress) {}

CVarWrapper::operator bool() const { return memory_address != 0; }

std::string CVarWrapper::getStringValue() const {
    if (!memory_address) return {};
    return standin::Host::current()->variables().get(variableAt(memory_address));
}

int CVarWrapper::getIntValue() const { return standin::parseLeadingInt(getStringValue()); }

void CVarWrapper::setValue(std::string value) {
    if (!memory_address) return;
    standin::Host::current()->variables().set(variableAt(memory_address), std::move(value));
}

void CVarWrapper::setValue(int value) { setValue(std::to_string(value)); }

void CVarWrapper::addOnValueChanged(std::function<void(std::string, CVarWrapper)> handler) {
    if (!memory_address) return;
    std::uintptr_t self = memory_address;
    standin::Host::current()->variables().addHandler(
        variableAt(memory_address),
        [self, handler = std::move(handler)](std::string previous) { handler(std::move(previous), CVarWrapper(self)); });
}

CVarManagerWrapper::CVarManagerWrapper(std::uintptr_t memoryAddress) : memory_address(memoryAddress) {}

CVarWrapper CVarManagerWrapper::registerCvar(std::string name, std::string defaultValue, std::string description,
                                             bool searchable, bool hasMin, float min, bool hasMax, float max,
                                             bool saveToConfig) {
    standin::Host& host = hostAt(memory_address);
    standin::Variable variable;
    variable.name = name;
    variable.defaultValue = std::move(defaultValue);
    variable.description = std::move(description);
    variable.searchable = searchable;
    variable.hasMin = hasMin;
    variable.min = min;
    variable.hasMax = hasMax;
    variable.max = max;
    variable.saved = saveToConfig;
    standin::Variable& stored = host.variables().add(std::move(variable));
    host.registrations().noteVariable(name);
    return CVarWrapper(reinterpret_cast<std::uintptr_t>(&stored));
}

CVarWrapper CVarManagerWrapper::getCvar(std::string name) {
    return CVarWrapper(reinterpret_cast<std::uintptr_t>(hostAt(memory_address).variables().find(name)));
}

void CVarManagerWrapper::registerNotifier(std::string name, std::function<void(std::vector<std::string>)> handler,
                                          std::string description, unsigned char) {
    hostAt(memory_address).registrations().addNotifier(name, std::move(handler), std::move(description));
}

void CVarManagerWrapper::log(std::string text) { hostAt(memory_address).console().log(std::move(text)); }
