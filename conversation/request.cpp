// The completion request: the stored conversation with the player's
// temperature and seed, laid out as common/plugin_completion.h says, sent
// through the host's HTTP service to the completion server on this machine.
#include <string>

#include <nlohmann/json.hpp>

#include "common/plugin_completion.h"
#include "sdk/http.h"
#include "plugin/Quiplark.h"
#include "plugin/variables.h"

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

    CVarWrapper history = cvarManager->getCvar(variables::kHistory.name);
    if (!history) return;
    CurlRequest request;
    request.url = common::kCompletionUrl;
    try {
        request.body = common::pluginCompletionBody(nlohmann::json::parse(history.getStringValue()), temperatureValue, seedValue);
    } catch (const std::exception& failure) {  // a stored history that is not JSON: nothing is sent
        reportFailure(failure);
        return;
    }
    HttpWrapper::SendCurlJsonRequest(std::move(request),
                                     [this](int status, std::string reply) { handleCompletion(status, std::move(reply)); });
}
