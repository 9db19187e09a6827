// What an upstream's answers say about the player's setup, in plain words: a
// line for the answer to GET /v1/models (the start-up probe and --check's
// first step) and one for the answer to a small completion (--check's second).
//  - no connection: not running (refused), a host that is not known, another
//    network trouble; no answer in time; an answer that broke off;
//  - 401 or 403: the key refused, or, with no key given, a key wanted
//    (--api-key-env named);
//  - something that answers, but not as an OpenAI-compatible server: the
//    wrong port or path;
//  - the model: whether the upstream lists it (a few of the names it has
//    and how many when not), a completion refused for an unknown model;
//  - a temperature it refuses, with the scale that maps the plugin's 1 to 100;
//  - any other refusal, with the upstream's own words.
// Pure functions of the answers: they ask nothing themselves. No line holds
// the key, and none the upstream's name (the caller puts it in front).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/http/http_service.h"
#include "relay/options.h"
#include "relay/upstream/upstream_answer.h"

namespace relay {

// A temperature as the lines show it: 1, 0.7, 2.5.
std::string temperatureText(double temperature);

// "it has 3 models: a, b, c" or "it has 87 models, among them a, b, c, d, e";
// "it lists no models: load or pull one first".
std::string modelsOffered(const std::vector<std::string>& models, const RelayOptions& options);

struct ModelsFinding {
    std::string line;
    std::vector<std::string> models;  // what the upstream lists; empty when it listed none or none came
    bool connected = true;            // false: no connection could be made at all
};

// The answer to GET /v1/models, asked with at most `bound` to answer.
ModelsFinding diagnoseModels(const common::HttpAnswer& answer, const RelayOptions& options, std::chrono::milliseconds bound);

struct CompletionFinding {
    bool cameBack = false;  // status 200 with a choice
    std::string line;
};

// The answer to a completion sent with `temperatureSent` (after the relay's
// rewrite) that took `took`; `offered` is what the upstream listed.
CompletionFinding diagnoseCompletion(const common::HttpAnswer& answer, const RelayOptions& options,
                                     const std::vector<std::string>& offered, double temperatureSent,
                                     std::chrono::milliseconds took);

}  // namespace relay
