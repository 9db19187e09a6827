// The completion request: the stored conversation with the model name, the
// player's temperature and seed and a token limit, sent through the host's
// HTTP service to the completion server on this machine.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "conversation/completion_url.h"
#include "sdk/http.h"
#include "plugin/Quiplark.h"
#include "plugin/variables.h"

namespace {

// The fixed model name every request carries; a relay renames it for a real server.
const char* const kModelName = "code-llama";
constexpr int kMaxTokens = 100;
constexpr int kIndent = 2;

// The low 16 bits as a signed two's-complement number: 65535 is sent as -1.
// Kept on purpose: servers and stored settings have always seen it so.
std::int16_t narrowTo16Bits(int value) { return static_cast<std::int16_t>(value & 0xFFFF); }

}  // namespace

void Quiplark::makeRequest() {
    if (!gameWrapper->IsInGame()) return;
    // The prompt travels as the history's first message; the variable only has to exist.
    if (!cvarManager->getCvar(variables::kSystemPrompt.name)) return;
    CVarWrapper temperature = cvarManager->getCvar(variables::kTemperature.name);
    if (!temperature) return;
    const int temperatureValue = temperature.getIntValue();
    CVarWrapper seed = cvarManager->getCvar(variables::kSeed.name);
    if (!seed) return;
    const int seedValue = seed.getIntValue();

    nlohmann::json body = nlohmann::json::object();
    body["model"] = kModelName;
    body["temperature"] = narrowTo16Bits(temperatureValue);
    body["seed"] = narrowTo16Bits(seedValue);
    body["max_tokens"] = kMaxTokens;

    CVarWrapper history = cvarManager->getCvar(variables::kHistory.name);
    if (!history) return;
    CurlRequest request;
    request.url = kCompletionUrl;
    try {
        body["messages"] = nlohmann::json::parse(history.getStringValue());
        request.body = body.dump(kIndent);
    } catch (const std::exception& failure) {  // a stored history that is not JSON: nothing is sent
        reportFailure(failure);
        return;
    }
    HttpWrapper::SendCurlJsonRequest(std::move(request),
                                     [this](int status, std::string reply) { handleCompletion(status, std::move(reply)); });
}
