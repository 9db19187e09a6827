// Which callers the relay serves. Listening on loopback keeps other machines
// out, but not the web pages the player's browser shows: a page may send a
// GET (an image's address) or a text/plain POST to 127.0.0.1:5001 without
// asking first, and a name of its own that resolves to 127.0.0.1 (DNS
// rebinding) reaches the relay with a foreign Host. Either would reach the
// upstream with the player's key. So these are refused, each check on its own:
//  - a request with an Origin header (a page's POST, and most of its GETs);
//  - one whose Sec-Fetch-Site is anything but "same-origin" or "none" (every
//    browser marks a request from another site "cross-site" or "same-site",
//    an image's GET among them, Origin or none);
//  - one with more than one Host header (400: which one counts is not clear);
//  - one whose Host is not this machine at the relay's port.
// The plugin (none of these headers, Host 127.0.0.1:5001), the stand-in
// host's --server and a browser's own address bar ("none") pass.
#pragma once

#include <optional>
#include <string>

#include "relay/messages.h"

namespace relay {

struct CallerRefusal {
    int status = 403;
    std::string message;  // the error's message, for the caller
    std::string shown;    // what gave it away, for the line: Origin "http://evil.example"
    std::string why;      // the line's reason: "a web page's request"
};

// None when the request may be served; `port` is the one the relay listens on.
std::optional<CallerRefusal> callerRefusal(const CallerRequest& request, int port);

}  // namespace relay
