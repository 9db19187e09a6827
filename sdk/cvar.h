// Console variables, console commands and the console log.
//
// Every object here is a value handle onto state that the host owns: copy it
// freely, keep it for one call. Only the plugin's shared handle to the
// CVarManagerWrapper lives longer (see plugin.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk_export.h"

class SDK_API CVarWrapper {
public:
    // Made by the host: `variableAddress` is its record of the variable;
    // 0 names no variable.
    explicit CVarWrapper(std::uintptr_t variableAddress);
    CVarWrapper(const CVarWrapper& other);
    CVarWrapper& operator=(CVarWrapper other);
    ~CVarWrapper();

    // Whether the handle names a registered variable.
    explicit operator bool();

    std::string getStringValue();
    // The value read as a 32-bit integer: a leading integer is taken,
    // text that does not start with one reads as 0.
    int getIntValue();

    // Stores a value; every registered change handler is then called with
    // the previous value, also for changes made by the plugin itself.
    void setValue(std::string value);
    void setValue(int value);

    void addOnValueChanged(std::function<void(std::string previousValue, CVarWrapper variable)> handler);

private:
    std::uintptr_t variable_;
};

class SDK_API CVarManagerWrapper {
public:
    // Made by the host, one for each plugin's shared handle.
    CVarManagerWrapper();
    CVarManagerWrapper(const CVarManagerWrapper& other);
    CVarManagerWrapper& operator=(CVarManagerWrapper other);
    ~CVarManagerWrapper();

    CVarWrapper registerCvar(std::string name, std::string defaultValue, std::string description = "",
                             bool searchable = true, bool hasMin = false, float min = 0,
                             bool hasMax = false, float max = 0, bool saveToConfig = true);

    // Invalid handle for a name that was never registered.
    CVarWrapper getCvar(std::string name);

    // The handler gets the command line split into words, the name first.
    void registerNotifier(std::string name, std::function<void(std::vector<std::string> arguments)> handler,
                          std::string description, unsigned char permissions);

    // Writes one console line.
    void log(std::string text);

private:
    struct Data;
    Data* data_ = nullptr;
};

// The host's layouts: one opaque pointer each.
static_assert(sizeof(CVarWrapper) == 8);
static_assert(sizeof(CVarManagerWrapper) == 8);
