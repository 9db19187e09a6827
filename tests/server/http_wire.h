// Socket I/O and HTTP/1.1 framing for the completion test server. Every wait
// also watches the server's stop signal, so stop() ends any of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "completion_server.h"
#include "sockets.h"

namespace quiplark_test::wire {

using sockets::Socket;
using sockets::StopSignal;

// Waits `delayMs` unless the peer leaves or stop is signalled first; true
// when the whole delay passed.
bool sleepUnlessLeft(Socket fd, const StopSignal& stop, long long delayMs);

enum class Read { kRequest, kClosed, kMalformed, kTooLarge };

// Reads one request from the non-blocking socket `fd`. `buffer` keeps bytes
// that arrived past it for the next call. Answers "Expect: 100-continue".
Read readRequest(Socket fd, const StopSignal& stop, std::string& buffer, Request& request);

// Whether the client wants the connection kept after the answer.
bool wantsKeepAlive(const Request& request);

// Sends all of `data`; false when the peer left or stop was signalled.
bool sendAll(Socket fd, const StopSignal& stop, std::string_view data);

// Status line and headers of an answer. Without a length the body ends when
// the connection closes, so it is never kept alive.
std::string responseHead(int status, std::string_view contentType, std::optional<std::size_t> contentLength,
                         bool keepAlive);

}  // namespace quiplark_test::wire
