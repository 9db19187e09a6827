// What the relay sends upstream for a checked completion request: the body as
// the caller wrote it, byte for byte, or, when --model, --temperature-scale
// or --system-prompt is given, the same JSON with those fields changed.
#pragma once

#include <optional>
#include <string>

#include "relay/request/completion_check.h"

namespace relay {

struct RewriteFlags {
    std::optional<std::string> model = {};            // --model: the name sent instead of the caller's
    std::optional<double> temperatureScale = {};      // --temperature-scale: the factor on a numeric temperature
    std::optional<std::string> systemPrompt = {};     // --system-prompt: the file's text, for the first system message
};

// `text` is the caller's body and `body` what checkCompletionRequest read of it.
// The persona replaces the content of the first message whose role is
// "system"; a body with none gets one put first, so the persona holds even
// when the caller's conversation has lost its system message.
std::string upstreamBody(const std::string& text, const Json& body, const RewriteFlags& flags);

// The model and the temperature the body goes upstream with, as upstreamBody
// writes them; null when it has none.
Json upstreamModel(const Json& body, const RewriteFlags& flags);
Json upstreamTemperature(const Json& body, const RewriteFlags& flags);

// temperature × scale rounded to 12 significant digits, so 35 × 0.02 is 0.7
// and not 0.7000000000000001.
double scaledTemperature(double temperature, double scale);

}  // namespace relay
