// Which callers the relay serves (see caller_check.h).
#include "relay/request/caller_check.h"

#include <vector>

#include "common/http/ascii.h"
#include "relay/json.h"

namespace relay {
namespace {

// Screens a caller by its headers alone, before the body matters. callerRefusal runs the checks in
// a fixed order, Origin, Sec-Fetch-Site, the number of Host headers, the Host's value, and the
// first that fails decides the status and the wording. The helpers hold no state, so the result
// depends only on the request and the port.
constexpr const char* kWebPage = "a web page's request";

// Keeps repeated headers apart, in the order they came, so callerRefusal can count Host headers
// and look at each Sec-Fetch-Site. Field names match in any case.
std::vector<std::string> valuesOf(const CallerRequest& request, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& [field, value] : request.headers)
        if (common::equalsIgnoringCase(field, name)) values.push_back(value);
    return values;
}

bool isThisMachine(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    // The length test comes first, as the subtraction would wrap around on a host shorter than the
    // suffix; it also refuses a bare ":5001". With port 5001, "localhost:5001" leaves the name
    // "localhost", while "localhost" alone and "localhost:15001" are refused.
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || name == "[::1]" || common::equalsIgnoringCase(name, "localhost");
}

// A browser's own request (its address bar, a bookmark) or one from the page's own origin.
bool sameSiteOrNone(std::string_view site) {
    return common::equalsIgnoringCase(site, "same-origin") || common::equalsIgnoringCase(site, "none");
}

}  // namespace

std::optional<CallerRefusal> callerRefusal(const CallerRequest& request, int port) {
    const std::vector<std::string> origins = valuesOf(request, "Origin");
    // The header's presence is enough, whatever its value: "Origin: null" is refused too.
    if (!origins.empty())
        return CallerRefusal{403, "The relay serves programs on this machine, not web pages: a request with an Origin header is refused",
                             "Origin " + quoted(origins.front()), kWebPage};
    // Each value must pass, so "none" followed by "cross-site" is refused; without the header the
    // loop does nothing.
    for (const std::string& site : valuesOf(request, "Sec-Fetch-Site")) {
        if (sameSiteOrNone(site)) continue;
        return CallerRefusal{403,
                             "The relay serves programs on this machine, not web pages: a browser's request from another site "
                             "(Sec-Fetch-Site " + quoted(site) + ") is refused",
                             "Sec-Fetch-Site " + quoted(site), kWebPage};
    }
    const std::vector<std::string> hosts = valuesOf(request, "Host");
    if (hosts.size() > 1)
        return CallerRefusal{400, "A request must have one Host header, not " + std::to_string(hosts.size()),
                             std::to_string(hosts.size()) + " Host headers", "which one counts is not clear"};
    // front() on an empty vector is undefined, so a request without a Host is handled apart.
    const std::string host = hosts.empty() ? "" : hosts.front();
    if (!isThisMachine(host, port))
        return CallerRefusal{403,
                             "The relay serves requests for 127.0.0.1:" + std::to_string(port) + ", localhost:" + std::to_string(port) +
                                 " or [::1]:" + std::to_string(port) + " only, not for " + quoted(host),
                             "Host " + quoted(host), "not addressed to this machine"};
    return std::nullopt;
}

}  // namespace relay
