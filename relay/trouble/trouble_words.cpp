// The players' lines for the relay's troubles (see trouble_words.h).
#include "relay/trouble/trouble_words.h"

#include <algorithm>

#include "common/plugin_completion.h"
#include "relay/key_redaction.h"

namespace relay {
namespace {

const std::string kPrefix = kTroubleLinePrefix;

// `named` (with a name the player chose) when it reads whole, else `plain`.
std::string fitted(const std::string& named, const std::string& plain) { return readsWhole(named) ? named : plain; }

std::string keyLine(const TroubleWordsSetting& setting) {
    if (!setting.apiKey)
        return kPrefix + "the model server wants a key. Restart the relay with --api-key-env naming the variable that holds it.";
    return fitted(kPrefix + "the model server refuses the key in " + setting.apiKeyVariable +
                      ". Put its right key there, then restart the relay.",
                  kPrefix + "the model server refuses the key. Put its right key in the variable, then restart the relay.");
}

std::string modelLine(const TroubleWordsSetting& setting) {
    return fitted(kPrefix + "the model server has no model " + setting.model + ". Restart the relay with --model and a name it has.",
                  kPrefix + "the model server has no model of the name asked for. Restart the relay with --model and a name it has.");
}

std::string timeoutLine(const TroubleWordsSetting& setting) {
    return kPrefix + "no answer from the model server within " + std::to_string(setting.upstreamTimeout.count()) +
           " ms. Try again, or allow more with --upstream-timeout.";
}

// No default: -Wswitch names a kind added without its line.
std::string lineOf(Trouble trouble, const TroubleWordsSetting& setting) {
    std::string line;
    switch (trouble) {
    case Trouble::kNotRunning:
        line = kPrefix + "the model server is not running (connection refused). Start it, then chat again.";
        break;
    case Trouble::kUnreachable:
        line = kPrefix + "the model server cannot be reached. Check the address in --upstream and the network.";
        break;
    case Trouble::kTimedOut:
        line = timeoutLine(setting);
        break;
    case Trouble::kKeyRefused:
        line = keyLine(setting);
        break;
    case Trouble::kModelUnknown:
        line = modelLine(setting);
        break;
    case Trouble::kTemperatureRefused:
        line = kPrefix + "the model server refuses the temperature. Restart the relay with --temperature-scale 0.02 or smaller.";
        break;
    case Trouble::kRefused:
        line = kPrefix + "the model server refused the request. Its reason is in the relay window.";
        break;
    case Trouble::kFailed:
        line = kPrefix + "the model server failed on the request. Its reason is in the relay window; try again.";
        break;
    case Trouble::kUnreadable:
        line = kPrefix + "the answer of the model server is not a chat completion. Check the port and path in --upstream.";
        break;
    }
    return line;
}

}  // namespace

bool readsWhole(const std::string& line) {
    if (line.size() > common::kChatLineLimit || line.find(common::kReplyEndMarker) != std::string::npos) return false;
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"'; });
}

std::string troubleLine(Trouble trouble, const TroubleWordsSetting& setting) {
    return withoutKey(lineOf(trouble, setting), setting.apiKey);
}

}  // namespace relay
