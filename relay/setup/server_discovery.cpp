// Finding the player's model server on this computer (see server_discovery.h).
#include "relay/setup/server_discovery.h"

#include <future>
#include <memory>

#include "relay/setup/model_choice.h"
#include "relay/setting_words.h"
#include "relay/setup/upstream_diagnosis.h"
#include "relay/setup/upstream_probe.h"
#include "relay/upstream/upstream_answer.h"
#include "relay/upstream/upstream_call.h"

namespace relay {
namespace {

using common::HttpAnswer;
using common::HttpFailure;

// The plugin's 1 to 100 into 0.02 to 2.
constexpr double kFoundScale = 0.02;

std::string loopback(int port) { return "http://127.0.0.1:" + std::to_string(port); }

RelayOptions askingAt(const RelayOptions& options, int port) {
    RelayOptions asking = options;
    // Dereferenced without a test, so the port must make an address parseUpstream accepts;
    // localServers lets through 1 to 65535.
    asking.upstream = *parseUpstream(loopback(port));
    return asking;
}

// What one server's answer to GET /v1/models says.
struct Answered {
    std::optional<std::vector<std::string>> models;  // set when it answers as an OpenAI-compatible server
    std::string note;                                // otherwise, when something answered: what
};

Answered readAnswer(const HttpAnswer& answer, const RelayOptions& options) {
    // Neither models nor a note: a port that could not be reached is left out of the details in
    // the not-found line.
    if (answer.failure == HttpFailure::kUnreachable) return {};
    if (answer.failure == HttpFailure::kTimedOut)
        return {std::nullopt, "no answer within " + std::to_string(kDiscoveryBound.count()) + " ms"};
    if (answer.failure != HttpFailure::kNone) return {std::nullopt, "its answer broke off"};
    if (answer.status == 401 || answer.status == 403)
        return {std::nullopt, "it wants a key: name its variable with " + settingWords(Setting::kKeyVariable, options.starter) +
                                  ", and the server with " + settingWords(Setting::kUpstream, options.starter)};
    // A 200 whose body is not a model list falls through to the note below, which then says GET
    // /v1/models gave 200.
    if (answer.status == 200)
        if (auto models = readModelList(answer.body)) return {*models, ""};
    return {std::nullopt, "something answers, but not as an OpenAI-compatible server (GET /v1/models gave " +
                              std::to_string(answer.status) + ")"};
}

// The index of the server taken: the first that lists a model, else the first that lists none.
std::optional<std::size_t> taken(const std::vector<Answered>& answers) {
    // Remembered while the search goes on: with an empty list at the first server and a model at
    // the third, the third is taken; with no model anywhere, the first.
    std::optional<std::size_t> empty;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i].models) continue;
        if (!answers[i].models->empty()) return i;
        if (!empty) empty = i;
    }
    return empty;
}

// Sets the model in `options` as well as wording it. The model stays unset when the list is empty,
// where no text is returned, and when none is a chat model, where the text asks the player to name
// one.
std::string modelLine(const std::vector<std::string>& models, RelayOptions& options) {
    const std::string other = "; choose another with " + settingWords(Setting::kModel, options.starter);
    if (models.empty()) return "";
    const auto choice = chooseModel(models);
    if (!choice) return "none of its models is a chat model; name one with " + settingWords(Setting::kModel, options.starter);
    options.rewrite.model = choice->name;
    return "model \"" + choice->name + "\" taken, " + (choice->only ? "its only model" : "the first of its chat models") + other;
}

std::string scaleLine(RelayOptions& options) {
    // The option is written along with its line, and the line's numbers are worked out from the
    // same scale: 1 gives 0.02 and 100 gives 2.
    options.rewrite.temperatureScale = kFoundScale;
    return "temperature scale " + temperatureText(kFoundScale) + " taken: the plugin's 1 to 100 go as " +
           temperatureText(scaledTemperature(1, kFoundScale)) + " to " + temperatureText(scaledTemperature(100, kFoundScale)) +
           ", the range this server takes; choose another with " + settingWords(Setting::kTemperatureScale, options.starter);
}

std::string askedList(const std::vector<LocalServer>& servers) {
    std::string list;
    for (const LocalServer& server : servers) list += (list.empty() ? "" : ", ") + std::to_string(server.port) + " (" + server.name + ")";
    return list;
}

std::string notFoundLine(const std::vector<LocalServer>& servers, const std::vector<Answered>& answers, const RelayOptions& options) {
    std::string line = "no model server found: asked 127.0.0.1 at " + askedList(servers) +
                       ", the ports these servers use unless set otherwise; none answers as an OpenAI-compatible server";
    // The two lists run side by side: the answer at i is for the port at i.
    for (std::size_t i = 0; i < servers.size(); ++i)
        if (!answers[i].note.empty()) line += "; at " + std::to_string(servers[i].port) + " " + answers[i].note;
    return line + ". Start your model server (with a model loaded), or name it with " +
           settingWords(Setting::kUpstream, options.starter);
}

}  // namespace

std::vector<LocalServer> defaultLocalServers() {
    // The order counts twice: taken() prefers the earlier server when several list a model, and
    // localServers gives its ports to these names by position.
    return {{"Ollama", 11434},           {"LM Studio", 1234}, {"llama.cpp's server or LocalAI", 8080},
            {"text-generation-webui", 5000}, {"vLLM", 8000},    {"Jan", 1337}};
}

common::Checked<std::vector<LocalServer>> localServers(const std::optional<std::string>& ports) {
    std::vector<LocalServer> servers = defaultLocalServers();
    if (!ports) return servers;
    // A shorter list asks fewer servers: "9001,9002" gives Ollama at 9001 and LM Studio at 9002
    // and nothing more.
    std::vector<LocalServer> moved;
    std::size_t start = 0;
    // The size bound keeps the name lookup below in range; once each server has a port, the rest
    // of the text is not looked at. With `<=` a comma at the end of a shorter list gives one more,
    // empty piece, which is refused.
    while (start <= ports->size() && moved.size() < servers.size()) {
        const auto comma = ports->find(',', start);
        const std::string port = ports->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // At most five digits, so stoi below neither throws nor overflows; 99999 gets this far and
        // fails on the range.
        const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535)
            return common::Failure{std::string(kDiscoveryPortsVariable) + " must be a comma-separated list of ports"};
        moved.push_back({servers[moved.size()].name, std::stoi(port)});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return moved;
}

common::HttpOptions discoveryHttpOptions() {
    common::HttpOptions http;
    http.timeout = kDiscoveryBound;
    http.maxBodyBytes = 4 * 1024 * 1024;
    // The lines say what was found, in the relay's words.
    http.diagnostics = [](const std::string&) {};
    return http;
}

Discovery discoverServer(common::HttpService& service, const RelayOptions& options, const std::vector<LocalServer>& servers) {
    std::vector<std::future<HttpAnswer>> pending;
    for (const LocalServer& server : servers) {
        // Shared, as the promise must outlive this turn of the loop: the callback holds it until
        // the answer comes. The requests are all handed over before the first get() below, so none
        // waits for another's answer to be read.
        auto promise = std::make_shared<std::promise<HttpAnswer>>();
        pending.push_back(promise->get_future());
        service.exchange(probeRequest(askingAt(options, server.port)),
                         [promise](HttpAnswer answer) { promise->set_value(std::move(answer)); });
    }
    std::vector<Answered> answers;
    // get() blocks until that server's callback has run. Reading in the order of `pending` keeps
    // each answer at its server's index.
    for (auto& answer : pending) answers.push_back(readAnswer(answer.get(), options));

    // A miss returns this as it stands plus one line: found is false and the caller's options are
    // unchanged.
    Discovery discovery{false, {}, options};
    const auto index = taken(answers);
    if (!index) {
        discovery.lines.push_back(notFoundLine(servers, answers, options));
        return discovery;
    }
    const LocalServer& server = servers[*index];
    const std::vector<std::string>& models = *answers[*index].models;
    discovery.found = true;
    discovery.options = askingAt(options, server.port);
    discovery.options.findUpstream = false;
    discovery.lines.push_back("no server named, so the relay asked this computer's usual ports: found " + server.name + " at " +
                              loopback(server.port) + "; " + modelsOffered(models, options));
    // What the player gave stays: the test reads the caller's `options`, and a missing value is
    // filled in on discovery.options.
    if (!options.rewrite.model) {
        const std::string model = modelLine(models, discovery.options);
        if (!model.empty()) discovery.lines.push_back(model);
    }
    if (!options.rewrite.temperatureScale) discovery.lines.push_back(scaleLine(discovery.options));
    return discovery;
}

}  // namespace relay
