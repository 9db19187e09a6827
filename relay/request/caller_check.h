// Which callers the relay serves. Listening on loopback keeps other machines
// out, but not the web pages the player's browser shows: a page may send a
// text/plain POST to 127.0.0.1:5001 without asking first, and a name of its
// own that resolves to 127.0.0.1 (DNS rebinding) reaches the relay with a
// foreign Host. Either would reach the upstream with the player's key. So a
// request with an Origin header, or whose Host is not this machine at the
// relay's port, is refused. The plugin (no Origin, Host 127.0.0.1:5001) and
// the stand-in host's --server pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace relay {

// Empty when the request may be served; otherwise the reason it is refused
// (a 403). `origin` is the Origin header if there is one, `host` the Host
// header (empty when there is none), `port` the one the relay listens on.
std::string callerRefusal(const std::optional<std::string>& origin, std::string_view host, int port);

}  // namespace relay
