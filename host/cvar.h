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
    // Wraps the host's variable at `memoryAddress`; 0 names no variable.
    explicit CVarWrapper(std::uintptr_t memoryAddress = 0);

    // Whether the handle names a registered variable.
    explicit operator bool() const;

    std::string getStringValue() const;
    // The value read as a 32-bit integer: a leading integer is taken,
    // text that does not start with one reads as 0.
    int getIntValue() const;

    // Stores a value; every registered change handler is then called with
    // the previous value, also for changes made by the plugin itself.
    void setValue(std::string value);
    void setValue(int value);

    void addOnValueChanged(std::function<void(std::string previousValue, CVarWrapper variable)> handler);

    std::uintptr_t memory_address;
};

class SDK_API CVarManagerWrapper {
public:
    explicit CVarManagerWrapper(std::uintptr_t memoryAddress);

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

    std::uintptr_t memory_address;
};
