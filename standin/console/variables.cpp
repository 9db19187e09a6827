// Console variables and their change handlers.
#include "standin/console/variables.h"

#include <cctype>
#include <climits>

namespace standin {

// Keeps console variables by name, reads integers from text and ties the variables to the saved
// configuration. Loaded values wait in loadedValues_ until add registers a variable of that name,
// so setSavedValues has to come before add to have an effect. savedValues later lays the current
// values over the loaded ones. One mutex guards all of this, but set calls the handlers after
// releasing it.
int parseLeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops before further digits could overflow the long long. The limit is INT_MAX + 1 so
        // that -2147483648 still reads exactly; 3000000000 stops here and becomes INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

Variable& Variables::add(Variable variable) {
    std::lock_guard lock(mutex_);
    auto found = variables_.find(variable.name);
    if (found != variables_.end()) return *found->second;
    // Whatever value the caller filled in is replaced, first by the default, then by a loaded
    // value if the variable is a saved one.
    variable.value = variable.defaultValue;
    if (auto saved = loadedValues_.find(variable.name); variable.saved && saved != loadedValues_.end())
        variable.value = saved->second;
    auto record = std::make_unique<Variable>(std::move(variable));
    Variable& stored = *record;
    variables_.emplace(stored.name, std::move(record));
    return stored;
}

Variable* Variables::find(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : found->second.get();
}

std::string Variables::get(const Variable& variable) const {
    std::lock_guard lock(mutex_);
    return variable.value;
}

void Variables::set(Variable& variable, std::string value) {
    std::string previous;
    std::vector<std::function<void(std::string)>> handlers;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(variable.value);
        variable.value = std::move(value);
        // Copied so that a handler may add or drop handlers without upsetting the loop below; one
        // added meanwhile is first called by the next set.
        handlers = variable.handlers;
    }
    for (auto& handler : handlers) handler(previous);
}

void Variables::addHandler(Variable& variable, std::function<void(std::string)> handler) {
    std::lock_guard lock(mutex_);
    variable.handlers.push_back(std::move(handler));
}

std::vector<std::string> Variables::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : variables_) names.push_back(entry.first);
    return names;
}

void Variables::dropHandlers() {
    std::lock_guard lock(mutex_);
    for (auto& entry : variables_) entry.second->handlers.clear();
}

void Variables::setSavedValues(std::map<std::string, std::string> values) {
    std::lock_guard lock(mutex_);
    loadedValues_ = std::move(values);
}

std::map<std::string, std::string> Variables::savedValues() const {
    std::lock_guard lock(mutex_);
    // Starting from the loaded values keeps entries whose variable was never registered, so saving
    // does not lose them.
    std::map<std::string, std::string> values = loadedValues_;
    for (const auto& entry : variables_)
        if (entry.second->saved) values[entry.first] = entry.second->value;
    return values;
}

}  // namespace standin
