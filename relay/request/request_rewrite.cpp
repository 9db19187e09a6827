// The body the relay sends upstream (see request_rewrite.h).
#include "relay/request/request_rewrite.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace relay {

double scaledTemperature(double temperature, double scale) {
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", temperature * scale);
    return std::strtod(text, nullptr);
}

namespace {

// A whole number stays an integer in the text ("1", not "1.0"), as a
// JavaScript server writes it.
Json numberValue(double value) {
    if (std::floor(value) == value && std::fabs(value) < 9007199254740992.0) return static_cast<std::int64_t>(value);
    return value;
}

// The persona as the first system message's content; the message's other fields stay.
void putSystemPrompt(Json& messages, const std::string& prompt) {
    for (Json& message : messages) {
        if (message["role"] == "system") {
            message["content"] = prompt;
            return;
        }
    }
    messages.insert(messages.begin(), Json{{"role", "system"}, {"content", prompt}});
}

// The field `name` of `body`, or null.
Json fieldOf(const Json& body, const char* name) {
    const auto field = body.find(name);
    return field == body.end() ? Json() : *field;
}

}  // namespace

Json upstreamModel(const Json& body, const RewriteFlags& flags) { return flags.model ? Json(*flags.model) : fieldOf(body, "model"); }

Json upstreamTemperature(const Json& body, const RewriteFlags& flags) {
    const Json temperature = fieldOf(body, "temperature");
    if (!flags.temperatureScale || !temperature.is_number()) return temperature;
    return numberValue(scaledTemperature(temperature.get<double>(), *flags.temperatureScale));
}

std::string upstreamBody(const std::string& text, const Json& body, const RewriteFlags& flags) {
    if (!flags.model && !flags.temperatureScale && !flags.systemPrompt) return text;
    Json rewritten = body;
    if (flags.model) rewritten["model"] = *flags.model;
    if (flags.temperatureScale && body.contains("temperature")) rewritten["temperature"] = upstreamTemperature(body, flags);
    if (flags.systemPrompt) putSystemPrompt(rewritten["messages"], *flags.systemPrompt);
    return rewritten.dump();
}

}  // namespace relay
