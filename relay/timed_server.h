// cpp-httplib's server with a deadline on each request's arrival. The
// library bounds each read of a caller's connection (5 s), never the whole:
// a caller sending one byte a second keeps a worker thread for ever, and as
// many such callers as there are workers stall every other caller. Here
// each caller's connection is read through a stream of the relay's own, on
// which a request's line, headers and body must all have come within
// kRequestArrival of its first byte; a connection that stays silent after a
// request is closed after kKeptIdle. Past either the connection is closed
// (cpp-httplib may first write an empty 400) and its worker serves the next
// caller. What the handlers do once a request has come (waiting on the
// upstream) is not bounded here.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>

namespace relay {

// The time a request has from its first byte to its last.
inline constexpr std::chrono::seconds kRequestArrival{10};
// How long a kept connection may wait for its next request.
inline constexpr std::chrono::seconds kKeptIdle{5};

// True in a handler whose request's body stopped coming because its time was up.
bool requestCameLate();

class TimedServer : public httplib::Server {
public:
    // `told` hears one line for each connection closed for being too slow.
    explicit TimedServer(std::function<void(const std::string&)> told) : told_(std::move(told)) {}

private:
    // The library's loop over one connection's requests, on the relay's stream.
    bool process_and_close_socket(socket_t sock) override;

    std::function<void(const std::string&)> told_;
};

}  // namespace relay
