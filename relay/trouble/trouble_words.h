// Each trouble's line for the player (see trouble_kinds.h): what is wrong and
// what to do, in plain ASCII without double quotes and at most a chat line
// long, so the plugin's cleaning and cut leave it whole; a name that would
// break that (a long --model) gives a line without it. No line holds the key.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "relay/trouble/trouble_kinds.h"

namespace relay {

// What the lines name, from the relay's options.
struct TroubleWordsSetting {
    std::string model;                          // the model name the upstream gets
    std::optional<std::string> apiKey;          // never in a line: taken out wherever it stands
    std::string apiKeyVariable;                 // the variable --api-key-env names; empty without a key
    std::chrono::milliseconds upstreamTimeout;  // --upstream-timeout
    std::optional<std::string> starter;         // the starter script that started the relay, if one did
};

// Every line starts so; it is how the relay knows its own lines again.
inline constexpr const char* kTroubleLinePrefix = "quiplark-relay: ";

std::string troubleLine(Trouble trouble, const TroubleWordsSetting& setting);

// A line the plugin's cleaning leaves as it is (printable ASCII, no double
// quote, no end marker) and that fits one chat line.
bool readsWhole(const std::string& line);

}  // namespace relay
