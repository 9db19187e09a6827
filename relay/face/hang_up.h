// Telling a caller that hung up from one that only shut down its writing.
// Both send the end of their stream, so a read on the relay's side ends the
// same way for both: the first has closed its socket, the second (a
// half-close, as `nc -N` does) still waits for its answer. Only new data
// tells them apart: a closed socket answers it with a reset. The probe is
// one byte of urgent (out-of-band) data, which a socket that still reads
// keeps out of its stream, so the answer it reads is untouched; after it, a
// reset shows on the relay's socket as an error (POLLERR, SO_ERROR).
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace relay {

// Sends the probe; once, after the caller's end of stream.
void probeForHangUp(boost::asio::ip::tcp::socket& socket);

// True when the socket has been reset: the caller is gone. Never blocks.
bool socketWasReset(boost::asio::ip::tcp::socket& socket);

}  // namespace relay
