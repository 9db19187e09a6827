// quiplark-relay's command line: what it reads from its arguments and from
// the environment variable --api-key-env names. Each part is handed only
// what it uses of it: the upstream's (upstreamOptionsOf), the rewrite's
// flags, the trouble lines' words (troubleWordsOf); --check and the start-up probe, which
// tell of the whole setup, read all of it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/checked.h"
#include "relay/request/request_rewrite.h"
#include "relay/trouble/trouble_words.h"
#include "relay/upstream/upstream_call.h"

namespace relay {

inline constexpr const char* kUsage =
    "usage: quiplark-relay [--port PORT] [--upstream URL] [--model NAME] [--api-key-env VAR]\n"
    "                      [--temperature-scale F] [--system-prompt FILE] [--latest-only]\n"
    "                      [--upstream-timeout MS] [--log-requests] [--quiet] [--check]\n"
    "                      [--no-trouble-lines] [--log-file FILE]";

// What --help prints: the usage, then a line or two on each option.
std::string helpText();

struct RelayOptions {
    int port = 5001;  // 0: a free one
    Upstream upstream;
    bool findUpstream = false;  // no --upstream: look for a server on this computer (server_discovery.h)
    RewriteFlags rewrite;
    std::optional<std::string> apiKey;  // never printed
    std::string apiKeyVariable;         // the variable --api-key-env names, for messages; empty without a key
    std::chrono::milliseconds upstreamTimeout{60000};
    std::optional<std::string> systemPromptFile;  // --system-prompt: read by SystemPromptFile, not here
    bool latestOnly = false;
    bool logRequests = false;
    bool quiet = false;  // --quiet: no per-completion line
    bool check = false;  // --check: diagnose the setup and stop, without listening
    bool troubleLines = true;                // false with --no-trouble-lines: no chat line for a trouble
    std::optional<std::string> logFile;      // --log-file: every line written to the file too
    bool help = false;   // --help: print helpText() and stop
    std::optional<std::string> starter;  // the starter script that started it, for advice (setting_words.h)
};

// What the upstream's part is given: where, the key, the bound on silence.
UpstreamOptions upstreamOptionsOf(const RelayOptions& options);

// What the trouble lines name: the model, the key's variable, the bound, the starter.
TroubleWordsSetting troubleWordsOf(const RelayOptions& options);

// The model name the upstream gets: the plugin's (common::kPluginModel) unless --model names another.
std::string modelSentUpstream(const RelayOptions& options);

// The environment, as the relay reads it: the value of a variable, if set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The options in `arguments` (without the program's name). A failure's text
// is the whole message (without the program's name), the usage included
// where it helps; it never holds the key.
common::Checked<RelayOptions> parseRelayOptions(const std::vector<std::string>& arguments, const Environment& environment);

}  // namespace relay
