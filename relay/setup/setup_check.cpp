// The steps of --check (see setup_check.h).
#include "relay/setup/setup_check.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "common/plugin_completion.h"
#include "relay/request/completion_check.h"
#include "relay/request/request_rewrite.h"
#include "relay/request/system_prompt.h"
#include "relay/upstream/upstream_call.h"
#include "relay/setup/upstream_diagnosis.h"
#include "relay/setup/upstream_probe.h"

namespace relay {
namespace {

// The playground's temperature and seed at start, the plugin's defaults.
constexpr int kPlaygroundTemperature = 1;
constexpr int kPlaygroundSeed = 1;

// A completion as the plugin's own code lays it out with those defaults, with a tiny conversation.
const std::string kCheckBody = common::pluginCompletionBody(
    nlohmann::json::array({{{"role", "system"}, {"content", "Respond to the human player with brief messages no more than 12 words long."}},
                           {{"role", "user"}, {"content", "Say hello to your opponent."}}}),
    kPlaygroundTemperature, kPlaygroundSeed);

const char* const kNotReady = "not ready: mend what the lines above say, then run --check again";

// The check's body after the relay's rewrite, and the temperature in it.
std::pair<std::string, double> rewrittenCheckBody(const RewriteFlags& flags) {
    const auto body = checkCompletionRequest(kCheckBody);
    const std::string sent = upstreamBody(kCheckBody, *body, flags);
    return {sent, Json::parse(sent).at("temperature").get<double>()};
}

// What the temperature scale makes of the playground's default and of the panel's 1 to 100.
std::string temperatureWords(const RelayOptions& options, double sent) {
    const std::string tried = "the plugin's temperature " + std::to_string(kPlaygroundTemperature) + " (the playground's default) ";
    const auto scale = options.rewrite.temperatureScale;
    if (!scale)
        return tried + "sent unscaled; the panel's 1 to 100 go as they are (most servers take 0 to 2: --temperature-scale 0.02 "
                       "gives 0.02 to 2)";
    return tried + "sent as " + temperatureText(sent) + "; the panel's 1 to 100 become " +
           temperatureText(scaledTemperature(1, *scale)) + " to " + temperatureText(scaledTemperature(100, *scale));
}

std::string heading(const RelayOptions& options, double temperature) {
    const std::string key = options.apiKey ? "the key in " + options.apiKeyVariable : std::string("no key");
    return "checking the upstream " + options.upstream.base + " as the plugin would use it: model \"" +
           modelSentUpstream(options) + "\", " + key + ", " + temperatureWords(options, temperature);
}

// The --system-prompt file's text in `flags`, as the relay would send it, and
// its line; false when the file cannot be used, which stops the real start.
bool takePersona(const RelayOptions& options, RewriteFlags& flags, const std::function<void(const std::string& line)>& say) {
    if (!options.systemPromptFile) return true;
    auto opened = SystemPromptFile::open(*options.systemPromptFile);
    if (!opened) {
        say("persona: " + opened.error() + "; the relay does not start with it");
        return false;
    }
    flags.systemPrompt = (*opened)->current().text;
    say(personaLine(*options.systemPromptFile));
    return true;
}

}  // namespace

bool checkSetup(const RelayOptions& options, common::HttpService& probe, common::HttpService& upstream,
                const std::function<void(const std::string& line)>& say) {
    RewriteFlags flags = options.rewrite;
    const auto [unused, temperature] = rewrittenCheckBody(flags);
    say(heading(options, temperature));
    const bool personaUsable = takePersona(options, flags, say);
    const std::string body = rewrittenCheckBody(flags).first;

    const ModelsFinding models = diagnoseModels(awaitAnswer(probe, probeRequest(options)), options, probeBound(options));
    say("models: " + models.line);
    if (!models.connected) {
        say("completion: not sent, as no connection could be made");
        say(kNotReady);
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    const common::HttpAnswer answer = awaitAnswer(upstream, upstreamRequest(upstreamOptionsOf(options), "POST", UpstreamPath::completions(), body));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const CompletionFinding completion = diagnoseCompletion(answer, options, models.models, temperature, took);
    say("completion: " + completion.line);
    const bool ready = completion.cameBack && personaUsable;
    say(ready ? "ready: the plugin's completions will be answered" : kNotReady);
    return ready;
}

}  // namespace relay
