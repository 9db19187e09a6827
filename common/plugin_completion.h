// The plugin's completion request, and what its reply cleaning keeps of an
// answer, stated once for the plugin that sends it, the relay whose --check
// sends the same request and whose chat lines must pass the cleaning whole,
// and their tests:
//  - the fixed address, the model name and the token limit;
//  - the body: the conversation with the model, the temperature and seed
//    as 16-bit signed numbers and the token limit, keys sorted, two spaces
//    of indent;
//  - the chat line's length, to which a reply is cut, and the end marker
//    the cleaning takes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace common {

// Where the plugin sends every completion request: the completion server on
// this machine, at a fixed address.
inline constexpr const char* kCompletionUrl = "http://127.0.0.1:5001/v1/chat/completions";
// The fixed model name every request carries; a relay renames it for a real server.
inline constexpr const char* kPluginModel = "code-llama";
inline constexpr int kPluginMaxTokens = 100;
// The body's indent: two spaces, one member to a line.
inline constexpr int kPluginBodyIndent = 2;

// The chat box's line length, and the length a reply is cut to.
inline constexpr std::size_t kChatLineLimit = 120;
// The marker the reply's cleaning removes wherever it stands.
inline constexpr const char* kReplyEndMarker = "</s>";

// The low 16 bits as a signed two's-complement number: 65535 is sent as -1.
// Kept on purpose: servers and stored settings have always seen it so.
inline std::int16_t narrowTo16Bits(int value) { return static_cast<std::int16_t>(value & 0xFFFF); }

// The request's body for the conversation `messages` (the stored history,
// whatever JSON it holds). Throws what the JSON library throws for text that
// is not UTF-8.
inline std::string pluginCompletionBody(nlohmann::json messages, int temperature, int seed) {
    nlohmann::json body = nlohmann::json::object();
    body["model"] = kPluginModel;
    body["temperature"] = narrowTo16Bits(temperature);
    body["seed"] = narrowTo16Bits(seed);
    body["max_tokens"] = kPluginMaxTokens;
    body["messages"] = std::move(messages);
    return body.dump(kPluginBodyIndent);
}

}  // namespace common
