// The steps of --check (see setup_check.h).
#include "relay/setup_check.h"

#include <chrono>

#include "relay/completion_check.h"
#include "relay/request_rewrite.h"
#include "relay/upstream_call.h"
#include "relay/upstream_diagnosis.h"
#include "relay/upstream_probe.h"

namespace relay {
namespace {

// A completion laid out as the plugin lays out its own, with a tiny message
// and few tokens, so it costs the upstream little.
const std::string kCheckBody = R"({
  "max_tokens": 16,
  "messages": [
    {
      "content": "Respond to the human player with brief messages no more than 12 words long.",
      "role": "system"
    },
    {
      "content": "Say hello to your opponent.",
      "role": "user"
    }
  ],
  "model": ")" + std::string(kPluginModel) + R"(",
  "seed": -1,
  "temperature": 50
})";

// Used for both ways the check can fail, so it points to the lines already printed instead of
// naming a cause.
const char* const kNotReady = "not ready: mend what the lines above say, then run --check again";

// The check's body after the relay's rewrite, and the temperature in it.
std::pair<std::string, double> rewrittenCheckBody(const RelayOptions& options) {
    // The result is used without a test, so an edit of kCheckBody has to keep it a request that
    // checkCompletionRequest() accepts.
    const auto body = checkCompletionRequest(kCheckBody);
    const std::string sent = upstreamBody(kCheckBody, *body, options.rewrite);
    // Read back from the rewritten text, not computed again, so the lines name what is really
    // sent: with a scale of 0.02 the 50 becomes 1.
    return {sent, Json::parse(sent).at("temperature").get<double>()};
}

std::string heading(const RelayOptions& options, double temperature) {
    // Names the variable that holds the key, not the key itself.
    const std::string key = options.apiKey ? "the key in " + options.apiKeyVariable : std::string("no key");
    const std::string sent = options.rewrite.temperatureScale ? "sent as " + temperatureText(temperature) : std::string("sent unscaled");
    return "checking the upstream " + options.upstream.base + " as the plugin would use it: model \"" +
           modelSentUpstream(options) + "\", " + key + ", the plugin's temperature 50 " + sent;
}

}  // namespace

bool checkSetup(const RelayOptions& options, common::HttpService& probe, common::HttpService& upstream,
                const std::function<void(const std::string& line)>& say) {
    const auto [body, temperature] = rewrittenCheckBody(options);
    say(heading(options, temperature));

    // Asked with the probe's short bound, and that same bound is passed on for the timeout line.
    const ModelsFinding models = diagnoseModels(awaitAnswer(probe, probeRequest(options)), options, probeBound(options));
    say("models: " + models.line);
    // Only a failed connection ends the check here. A refused key, a timeout or a missing model
    // list still lets the completion be tried, as its answer decides.
    if (!models.connected) {
        say("completion: not sent, as no connection could be made");
        say(kNotReady);
        return false;
    }
    // A steady clock, so a change of the system time during the wait cannot distort the figure.
    const auto started = std::chrono::steady_clock::now();
    const common::HttpAnswer answer = awaitAnswer(upstream, upstreamRequest(options, "POST", "/v1/chat/completions", body));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // The models from the first step let an unknown-model line offer names; the list is empty if
    // that step got none.
    const CompletionFinding completion = diagnoseCompletion(answer, options, models.models, temperature, took);
    say("completion: " + completion.line);
    // The verdict rests on the completion alone: a server that answers 404 for its model list but
    // completes the request is ready.
    say(completion.cameBack ? "ready: the plugin's completions will be answered" : kNotReady);
    return completion.cameBack;
}

}  // namespace relay
