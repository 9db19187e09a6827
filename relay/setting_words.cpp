// The words for changing a setting (see setting_words.h).
#include "relay/setting_words.h"

namespace relay {
namespace {

// Words a setting the way the player can change it. nameOf holds the option and the script
// variable side by side, and settingWords picks between them by whether shownStarter lets the
// script's name through. starterVariable gives the bare variable name for callers that build their
// own sentence.
struct SettingName {
    const char* option;    // on the relay's command line, with its value's name
    const char* variable;  // in the starter scripts
};

SettingName nameOf(Setting setting) {
    switch (setting) {
    case Setting::kUpstream: return {"--upstream URL", "UPSTREAM"};
    case Setting::kModel: return {"--model NAME", "MODEL"};
    case Setting::kKeyVariable: return {"--api-key-env VAR", "KEY_VARIABLE"};
    case Setting::kTemperatureScale: return {"--temperature-scale F", "TEMPERATURE_SCALE"};
    case Setting::kUpstreamTimeout: return {"--upstream-timeout MS", "TIMEOUT"};
    }
    return {"", ""};
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size test comes first, as the subtraction would wrap for a text shorter than `end`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::optional<std::string> shownStarter(const std::optional<std::string>& starter) {
    if (!starter || starter->empty() || starter->size() > 40) return std::nullopt;
    // Starting at 0x21 leaves out the space too, so the name shown is one unbroken word.
    for (char c : *starter)
        if (c < 0x21 || c > 0x7e || c == '"') return std::nullopt;
    return starter;
}

std::string starterVariable(Setting setting) { return nameOf(setting).variable; }

std::string settingWords(Setting setting, const std::optional<std::string>& starter) {
    const SettingName name = nameOf(setting);
    const auto shown = shownStarter(starter);
    if (!shown) return name.option;
    const std::string set = endsWith(*shown, ".bat") ? "set " : "";
    return std::string("the line ") + set + name.variable + "= in " + *shown;
}

}  // namespace relay
