// Which callers the relay serves (see caller_check.h).
#include "relay/request/caller_check.h"

#include "common/http/ascii.h"

namespace relay {
namespace {

bool isThisMachine(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || name == "[::1]" || common::equalsIgnoringCase(name, "localhost");
}

}  // namespace

std::string callerRefusal(const std::optional<std::string>& origin, std::string_view host, int port) {
    if (origin)
        return "The relay serves programs on this machine, not web pages: a request with an Origin header is refused";
    if (!isThisMachine(host, port))
        return "The relay serves requests for 127.0.0.1:" + std::to_string(port) + ", localhost:" + std::to_string(port) +
               " or [::1]:" + std::to_string(port) + " only, not for \"" + std::string(host) + "\"";
    return {};
}

}  // namespace relay
