// quiplark-relay: options, then the relay on 127.0.0.1 until a signal. Its
// one line on standard output, once it listens, is
// "listening on http://127.0.0.1:PORT"; everything else goes to standard
// error, the probe's line on the upstream (upstream_probe.h) among it, which
// comes once the upstream has answered or the probe's short bound has passed.
// Without --upstream it first looks for a server on this computer
// (server_discovery.h), says what it found on standard error (with --check
// on standard output, before the check's lines) and stops with 1 when none.
// With --check it listens on nothing: it writes the check's lines on standard
// output (setup_check.h) and exits 0 when a completion came back, else 1.
// With --log-file every line of both goes to that file too (relay_log.h).
// Ctrl+C and a request to end stop it with a line that says so (relay_stop.h).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relay/relay_log.h"
#include "relay/relay_server.h"
#include "relay/relay_stop.h"
#include "relay/setup/server_discovery.h"
#include "relay/setup/setup_check.h"
#include "relay/request/system_prompt.h"
#include "relay/setup/upstream_probe.h"
#include "relay/upstream/upstream_call.h"

namespace {

std::optional<std::string> fromEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

int fail(const std::string& message, int status) {
    relay::relayLine(message);
    return status;
}

// The options with the server found when none was named; the lines go to `say`.
std::optional<relay::RelayOptions> withServer(const relay::RelayOptions& options, void (*say)(const std::string&)) {
    if (!options.findUpstream) return options;
    const auto servers = relay::localServers(fromEnvironment(relay::kDiscoveryPortsVariable));
    if (!servers) {
        relay::relayLine(servers.error());
        return std::nullopt;
    }
    const auto service = common::makeHttpService(relay::discoveryHttpOptions());
    const relay::Discovery discovery = relay::discoverServer(*service, options, *servers);
    for (const std::string& line : discovery.lines) say(line);
    if (!discovery.found) return std::nullopt;
    return discovery.options;
}

int check(const relay::RelayOptions& given) {
    const auto options = withServer(given, relay::relayOutput);
    if (!options) return 1;
    const auto probe = common::makeHttpService(relay::probeHttpOptions(*options));
    const auto upstream = common::makeHttpService(relay::upstreamHttpOptions(relay::upstreamOptionsOf(*options)));
    const bool ready = relay::checkSetup(*options, *probe, *upstream, relay::relayOutput);
    return ready ? 0 : 1;
}

int relayUntilStopped(const relay::RelayOptions& given) {
    const auto found = withServer(given, relay::relayLine);
    if (!found) return 1;
    const relay::RelayOptions& options = *found;
    std::unique_ptr<relay::SystemPromptFile> persona;
    if (options.systemPromptFile) {
        auto opened = relay::SystemPromptFile::open(*options.systemPromptFile);
        if (!opened) return fail(opened.error(), 2);
        persona = std::move(*opened);
        relay::relayLine(relay::personaLine(*options.systemPromptFile));
    }
    relay::RelayServer server(options, common::makeHttpService(relay::upstreamHttpOptions(relay::upstreamOptionsOf(options))), std::move(persona));
    const auto port = server.bind();
    if (!port) return fail(port.error(), 1);
    relay::relayOutput("listening on http://127.0.0.1:" + std::to_string(*port));
    // Listening first: the probe's line follows when the upstream has answered, while callers are served.
    const auto probe = common::makeHttpService(relay::probeHttpOptions(options));
    relay::probeUpstream(*probe, options, [options](const relay::ModelsFinding& finding) { relay::relayLine(relay::probeLine(finding, options)); });
    server.serve();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    relay::stopWithALineOnSignal();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto options = relay::parseRelayOptions(arguments, fromEnvironment);
    if (!options) return fail(options.error(), 2);
    if (options->help) {
        std::printf("%s\n", relay::helpText().c_str());
        return 0;
    }
    if (options->logFile) {
        const auto opened = relay::openRelayLog(*options->logFile);
        if (!opened) return fail(opened.error(), 2);
    }
    return options->check ? check(*options) : relayUntilStopped(*options);
}
