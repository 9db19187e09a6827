// Console variables: values, change handlers and the saved configuration's
// view of them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct Variable {
    std::string name;
    std::string value;
    std::string defaultValue;
    std::string description;
    bool searchable = true;
    bool hasMin = false;
    float min = 0;
    bool hasMax = false;
    float max = 0;
    bool saved = true;
    std::vector<std::function<void(std::string previous)>> handlers;
};

class Variables {
public:
    // Registers `name`, or returns the existing one unchanged. A value from the
    // saved configuration replaces the default at registration.
    Variable& add(Variable variable);
    // nullptr for a name never registered. Records live as long as this object.
    Variable* find(const std::string& name);

    std::string get(const Variable& variable) const;
    // Stores `value`, then calls the variable's change handlers (outside the
    // lock) with the previous value.
    void set(Variable& variable, std::string value);
    void addHandler(Variable& variable, std::function<void(std::string previous)> handler);

    std::vector<std::string> names() const;
    // Drops every change handler (the plugin that gave them is going).
    void dropHandlers();

    // Saved values: applied at registration; save() gives those of every
    // saved variable, plus loaded ones nobody registered.
    void setSavedValues(std::map<std::string, std::string> values);
    std::map<std::string, std::string> savedValues() const;

private:
    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::unique_ptr<Variable>> variables_;
    std::map<std::string, std::string> loadedValues_;
};

// Reads a value as a 32-bit integer: optional blanks, an optional sign and
// digits; text that does not start so reads as 0; out of range saturates.
int parseLeadingInt(const std::string& text);

}  // namespace standin
