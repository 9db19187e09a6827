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
    "                      [--temperature-scale F] [--system-prompt FILE] [--latest-only]\n"
    "                      [--upstream-timeout MS] [--log-requests] [--quiet]";

// What --help prints after kUsage.
inline constexpr const char* kOptionHelp =
    "Listens on 127.0.0.1 and passes the plugin's completions on to the server at --upstream.\n"
    "  --port PORT            where it listens (default 5001, the plugin's; 0: a free one)\n"
    "  --upstream URL         the server's base URL: http://HOST:PORT or https://HOST, /v1 or not\n"
    "  --model NAME           the model name sent instead of the plugin's \"code-llama\"\n"
    "  --api-key-env VAR      send the key held in the environment variable VAR\n"
    "  --temperature-scale F  multiply the plugin's temperature (1 to 100) by F; 0.02 gives 0.02 to 2\n"
    "  --system-prompt FILE   the bot's persona: the file's text (UTF-8) replaces the plugin's\n"
    "                         system prompt; edit it while playing, the next request has it\n"
    "  --latest-only          one request upstream at a time; one still waiting when a newer one\n"
    "                         comes is answered 409 \"superseded\" and never sent\n"
    "  --upstream-timeout MS  the longest silence of the server (default 60000)\n"
    "  --log-requests         a line per request sent: model, temperature, whether a key went\n"
    "  --quiet                no line per request answered (time, status, milliseconds, model);\n"
    "                         errors are still told";

struct RelayOptions {
    int port = 5001;  // 0: a free one
    Upstream upstream;
    RewriteFlags rewrite;
    std::optional<std::string> apiKey;  // never printed
    std::chrono::milliseconds upstreamTimeout{60000};
    std::optional<std::string> systemPromptFile;  // --system-prompt: read by SystemPromptFile, not here
    bool latestOnly = false;
    bool logRequests = false;
    bool quiet = false;  // --quiet: no per-completion line
    bool help = false;  // --help: print kUsage and kOptionHelp and stop
};

// The environment, as the relay reads it: the value of a variable, if set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The options in `arguments` (without the program's name). A failure's text
// is the whole message (without the program's name), the usage included
// where it helps; it never holds the key.
common::Checked<RelayOptions> parseRelayOptions(const std::vector<std::string>& arguments, const Environment& environment);

}  // namespace relay
