// The plugin's completion body as the plugin's own code lays it out, for the
// relay's tests and its benchmark: a goal told after the prompt, the
// temperature at 50 and the seed at 65535 (sent as -1).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/plugin_completion.h"

namespace relay_fixture {

inline const std::string kPluginBody = common::pluginCompletionBody(
    nlohmann::json::array({{{"role", "system"}, {"content", "Respond to the human player with brief messages no more than 12 words long."}},
                           {{"role", "user"}, {"content", "Your human opponent scored a goal!"}}}),
    50, 65535);

}  // namespace relay_fixture
