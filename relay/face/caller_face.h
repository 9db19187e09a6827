// The face that takes the relay's callers: an HTTP/1.1 server on
// 127.0.0.1 (Boost.Beast on Boost.Asio) that owns its sockets.
//  - a normal listen backlog, TCP_NODELAY, many requests per connection;
//  - a request's line, headers and body must all come within
//    FaceBounds::requestArrival of its first byte, else its connection is closed
//    with a line; a kept connection with no next request within
//    FaceBounds::keptIdle is closed;
//  - a body over FaceBounds::maxBodyBytes is read to its end and dropped, and
//    the request handed on marked so (CallerRequest::bodyTooLarge), so a
//    caller still sending hears its refusal;
//  - each request is handed to the handler with a Caller (caller.h), which
//    answers it when it can, from any thread; meanwhile the caller's socket
//    is watched, whatever the caller sends after its request, and a hang-up
//    told through the Caller (hang_up.h). A close that came with the request
//    is told before the request is handed on, so nothing is done for it;
//  - a reply the caller does not read for FaceBounds::replyStall closes its
//    connection with a line;
//  - at most FaceBounds::maxConnections connections at once: one more is
//    answered the face's `busy` reply and closed, with a line once each time
//    the cap is reached. No thread waits for a caller: a few threads serve
//    every connection.
// Not handled: TLS, HTTP/2, upgrades; one request is answered before the
// next on the same connection is read (a pipelined one waits).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "relay/face/caller.h"
#include "relay/messages.h"

namespace relay {

// How long a caller may take, and how much it may send.
struct FaceBounds {
    std::chrono::milliseconds requestArrival{10000};
    std::chrono::milliseconds keptIdle{5000};
    std::size_t maxBodyBytes = 1024 * 1024;  // 1 MiB, as the model server's bound on a request
    // The longest a reply may wait for the caller to read on.
    std::chrono::milliseconds replyStall{10000};
    // Well under the open files a process gets (1024 on Linux), each caller's
    // request upstream taking one more.
    std::size_t maxConnections = 300;
};

class CallerFace {
public:
    // Runs on a face thread and must not block: it keeps the Caller and
    // answers through it later. Every Caller must be let go before the face
    // is destroyed.
    using Handler = std::function<void(CallerRequest request, Caller caller)>;
    // Hears the face's own lines: a caller too slow with its request or its
    // reply, one that broke off its body, one turned away.
    using Told = std::function<void(const std::string& line)>;

    using Bounds = FaceBounds;

    // `busy`: the reply to a connection past the cap.
    CallerFace(Handler handler, Told told, Bounds bounds = {}, CallerReply busy = kBusy);
    ~CallerFace();
    CallerFace(const CallerFace&) = delete;
    CallerFace& operator=(const CallerFace&) = delete;

    // Listens on 127.0.0.1 at `port` (0: a free one): the port, or none when
    // it is taken or cannot be opened. Callers that connect before serve()
    // wait in the backlog.
    std::optional<int> bind(int port);
    // Serves until stop(); call after bind().
    void serve();
    // Any thread; serve() returns soon after.
    void stop();

    inline static const CallerReply kBusy{503, "text/plain", "The relay holds as many connections as it takes; try again soon", false};

    // What each connection needs of the face.
    struct Setup {
        Handler handler;
        Told told;
        Bounds bounds;
        CallerReply busy;
    };

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace relay
