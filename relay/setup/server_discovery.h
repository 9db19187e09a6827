// With no --upstream, the relay looks for the player's model server on this
// computer by itself: it asks each local server's default port on 127.0.0.1
// for its models (GET /v1/models), all at once with a short bound, and takes
// the first in the list's order that answers as an OpenAI-compatible server
// (one that lists a model before one that lists none). No other address is
// ever asked.
//
// Of the server found it takes, unless they are given:
//  - the model: its only one, or its first chat model (model_choice.h);
//  - the temperature scale 0.02, which puts the plugin's 1 to 100 into 0.02
//    to 2, the range every one of these servers takes.
// Its lines name the server and its models, then the model and scale taken
// and how to choose others; when none is found, what it asked and how to
// name a server (setting_words.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/http/http_service.h"
#include "relay/options.h"

namespace relay {

struct LocalServer {
    std::string name;  // "Ollama"
    int port = 0;      // on 127.0.0.1
};

// Ollama 11434, LM Studio 1234, llama.cpp's server and LocalAI 8080 (one
// entry: they share it), text-generation-webui 5000, vLLM 8000, Jan 1337:
// the order they are taken in.
std::vector<LocalServer> defaultLocalServers();

// The environment variable that moves the default ports elsewhere, for tests
// that stand in for the servers on free ports: a comma-separated list of
// ports, in the order of defaultLocalServers(); a shorter list asks only the
// first servers.
inline constexpr const char* kDiscoveryPortsVariable = "QUIPLARK_RELAY_DISCOVERY_PORTS";

// defaultLocalServers(), or their ports as `ports` (the variable's value)
// gives them; a value that is no such list is refused in one line.
common::Checked<std::vector<LocalServer>> localServers(const std::optional<std::string>& ports);

// The longest each server is waited for: a local one lists its models at once.
inline constexpr std::chrono::milliseconds kDiscoveryBound{1500};

// The HTTP client options it asks with.
common::HttpOptions discoveryHttpOptions();

struct Discovery {
    bool found = false;
    std::vector<std::string> lines;  // what the relay says of it, in order
    RelayOptions options;            // `options` with the server found, its model and scale filled in
};

// Asks `servers` through `service` (discoveryHttpOptions()) and waits for all.
Discovery discoverServer(common::HttpService& service, const RelayOptions& options, const std::vector<LocalServer>& servers);

}  // namespace relay
