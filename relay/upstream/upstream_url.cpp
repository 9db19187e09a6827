// Reading --upstream (see upstream_url.h).
#include "relay/upstream/upstream_url.h"

#include <cctype>
#include <string_view>

#include "common/http/ascii.h"

namespace relay {
namespace {

// Turns the --upstream text into an origin and a base by cutting it at "://" and then at the first
// "/", "?" or "#". parseUpstream checks the scheme and refuses credentials, queries and fragments,
// readAuthority normalises host and port, and the path is trimmed last. The first check that fails
// ends the parse with a fixed message, and no state is kept between calls.
constexpr const char* kNotAUrl = "--upstream must be an http:// or https:// URL, such as http://127.0.0.1:11434";

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = common::asciiLower(c);
    return out;
}

bool isPort(std::string_view text) {
    // Five digits at most keep std::stoi below from overflowing: "99999" still parses and is then
    // refused by the range test.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return std::stoi(std::string(text)) <= 65535;
}

// "HOST[:PORT]" or "[V6]:PORT", checked; the port dropped when it is the scheme's own.
common::Checked<std::string> readAuthority(std::string_view authority, std::string_view defaultPort) {
    std::string_view host = authority;
    std::string_view port;
    // Brackets are tried first, because an IPv6 address has colons of its own that rfind would
    // take for the port's.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return common::Failure{kNotAUrl};
        port = host.substr(close + 1);
        // The brackets stay part of the host, as a URL needs them around an IPv6 address.
        host = host.substr(0, close + 1);
        if (!port.empty() && port.front() != ':') return common::Failure{kNotAUrl};
        if (!port.empty()) port.remove_prefix(1);
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty()) return common::Failure{kNotAUrl};
    for (char c : host)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '\\') return common::Failure{kNotAUrl};
    if (!port.empty() && !isPort(port)) return common::Failure{kNotAUrl};
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    std::string out = lowered(host);
    // Leading zeros are gone by now, so with https "00443" has become "443" and is dropped, while
    // "8443" stays. An empty port, as in "host:", adds nothing either.
    if (!port.empty() && port != defaultPort) out += ":" + std::string(port);
    return out;
}

}  // namespace

common::Checked<Upstream> parseUpstream(const std::string& text) {
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) return common::Failure{kNotAUrl};
    const std::string scheme = lowered(std::string_view(text).substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return common::Failure{kNotAUrl};
    std::string_view rest = std::string_view(text).substr(schemeEnd + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    // Only the authority is searched, so an "@" in the path prefix is accepted.
    if (authority.find('@') != std::string_view::npos)
        return common::Failure{"--upstream must not hold a user name or password: put the key in an environment "
                               "variable and name it with --api-key-env VAR"};
    std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (path.find_first_of("?#") != std::string_view::npos) return common::Failure{"--upstream must not hold a query or fragment"};
    auto host = readAuthority(authority, scheme == "https" ? "443" : "80");
    if (!host) return common::Failure{host.error()};

    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes had to go first for this to match: "/api/v1/" became "/api/v1" and now
    // "/api". Request paths bring their own "/v1", which would otherwise appear twice.
    if (path.size() >= 3 && path.substr(path.size() - 3) == "/v1") path.remove_suffix(3);
    Upstream upstream;
    upstream.origin = scheme + "://" + *host;
    // The prefix keeps its case, unlike scheme and host, since URL paths can be case-sensitive.
    upstream.base = upstream.origin + std::string(path);
    return upstream;
}

}  // namespace relay
