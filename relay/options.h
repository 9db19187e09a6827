// quiplark-relay's command line: what it reads from its arguments and from
// the environment variable --api-key-env names.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/checked.h"
#include "relay/request_rewrite.h"
#include "relay/upstream_url.h"

namespace relay {

inline constexpr const char* kUsage =
    "usage: quiplark-relay [--port PORT] --upstream URL [--model NAME] [--api-key-env VAR]\n"
    "                      [--temperature-scale F] [--upstream-timeout MS] [--log-requests] [--check]";

// What --help prints: the usage and a line or two on each option.
inline constexpr const char* kHelp =
    "usage: quiplark-relay [--port PORT] --upstream URL [--model NAME] [--api-key-env VAR]\n"
    "                      [--temperature-scale F] [--upstream-timeout MS] [--log-requests] [--check]\n"
    "Passes the plugin's completions on to an OpenAI-compatible server, the upstream.\n"
    "  --port PORT            where it listens on 127.0.0.1 (default 5001, 0: a free one)\n"
    "  --upstream URL         the server's base URL, such as http://127.0.0.1:11434\n"
    "  --model NAME           the model name sent instead of the plugin's \"code-llama\"\n"
    "  --api-key-env VAR      send the key held in the environment variable VAR\n"
    "  --temperature-scale F  multiply the plugin's temperature (1 to 100) by F; 0.02 gives 0.02 to 2\n"
    "  --upstream-timeout MS  the longest silence of the upstream (default 60000)\n"
    "  --log-requests         one line per completion sent on\n"
    "  --check                ask the upstream for its models and one small completion, say\n"
    "                         what is wrong in plain words, and stop without listening\n"
    "                         (exit 0 when a completion came back)\n"
    "At start it asks the upstream for its models and says in one line on standard error\n"
    "whether it is reachable, takes the key and has the model; it serves either way.";

struct RelayOptions {
    int port = 5001;  // 0: a free one
    Upstream upstream;
    RewriteFlags rewrite;
    std::optional<std::string> apiKey;  // never printed
    std::string apiKeyVariable;         // the variable --api-key-env names, for messages; empty without a key
    std::chrono::milliseconds upstreamTimeout{60000};
    bool logRequests = false;
    bool check = false;  // --check: diagnose the setup and stop, without listening
    bool help = false;   // --help: print kHelp and stop
};

// The environment, as the relay reads it: the value of a variable, if set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The options in `arguments` (without the program's name). A failure's text
// is the whole message (without the program's name), the usage included
// where it helps; it never holds the key.
common::Checked<RelayOptions> parseRelayOptions(const std::vector<std::string>& arguments, const Environment& environment);

}  // namespace relay
