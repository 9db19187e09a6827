// One caller's connection to the face (see caller_face.h): its requests
// read one after the other, each handed on with its Caller, the caller's
// socket watched while it waits, the reply written back.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstddef>
#include <memory>

#include "relay/face/caller_face.h"

namespace relay {

// How many connections are open, shared with the connections it counts.
using ConnectionCount = std::shared_ptr<std::atomic<std::size_t>>;

// Serves the connection until it closes; the face's Setup must outlive it.
// `open` counts it until then. A connection `turnedAway` (past the cap) is
// answered setup.busy at once and closed.
void serveConnection(boost::asio::ip::tcp::socket socket, const CallerFace::Setup& setup, ConnectionCount open, bool turnedAway);

}  // namespace relay
