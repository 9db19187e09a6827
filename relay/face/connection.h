// One caller's connection to the face (see caller_face.h): its requests
// read one after the other, each handed on with its Caller, the caller's
// socket watched while it waits, the reply written back.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "relay/face/caller_face.h"

namespace relay {

// Serves the connection until it closes; the face's Setup must outlive it.
void serveConnection(boost::asio::ip::tcp::socket socket, const CallerFace::Setup& setup);

}  // namespace relay
