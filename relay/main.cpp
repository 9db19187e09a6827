// quiplark-relay: options, then the relay on 127.0.0.1 until a signal. Its
// one line on standard output, once it listens, is
// "listening on http://127.0.0.1:PORT"; everything else goes to standard error.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relay/relay_server.h"

namespace {

// Stops at once, as the model server's relay mode did: callers still waiting get no answer.
extern "C" void stopNow(int) { std::_Exit(0); }

std::optional<std::string> fromEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "quiplark-relay: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto options = relay::parseRelayOptions(arguments, fromEnvironment);
    if (!options) return fail(options.error(), 2);
    if (options->help) {
        std::printf("%s\n\n%s\n", relay::kUsage, relay::kOptionHelp);
        return 0;
    }
    std::unique_ptr<relay::SystemPromptFile> persona;
    if (options->systemPromptFile) {
        auto opened = relay::SystemPromptFile::open(*options->systemPromptFile);
        if (!opened) return fail(opened.error(), 2);
        persona = std::move(*opened);
    }
    relay::RelayServer server(*options, common::makeHttpService(relay::upstreamHttpOptions(*options)), std::move(persona));
    const auto port = server.bind();
    if (!port) return fail(port.error(), 1);
    std::signal(SIGTERM, stopNow);
    std::signal(SIGINT, stopNow);
    std::printf("listening on http://127.0.0.1:%d\n", *port);
    std::fflush(stdout);
    server.serve();
    return 0;
}
