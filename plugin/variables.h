// The plugin's four console variables, named once: their names, defaults and
// descriptions as onLoad registers them, in that order. The request, the
// history store and the settings panel find them by these names.
//
// The texts are kept exactly as players and saved configurations know them:
// "OpenAI API request" names the request's format, and the history and the
// prompt have no description, on purpose.
#pragma once

struct PluginVariable {
    const char* name;
    const char* defaultValue;
    const char* description;
};

namespace variables {

// The stored conversation: a JSON array of chat messages, the system prompt first.
inline constexpr PluginVariable kHistory{"message_json_string", "[]", ""};
// onLoad stores the built-in prompt in it at every load; a change resets the history.
inline constexpr PluginVariable kSystemPrompt{"system_prompt", "", ""};
inline constexpr PluginVariable kTemperature{"temperature", "1", "Temperature to use for OpenAI API request"};
inline constexpr PluginVariable kSeed{"seed", "1", "Seed to use for OpenAI API request"};

}  // namespace variables
