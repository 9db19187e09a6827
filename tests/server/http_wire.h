// Socket I/O and HTTP/1.1 framing for the completion test server. Every wait
// also watches the server's stop descriptor, so stop() ends any of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "completion_server.h"

namespace quiplark_test::wire {

enum class Wait { kReady, kStopped, kTimedOut, kHungUp };

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), the peer hangs
// up, stop is signalled or `timeoutMs` passes (-1: no bound).
Wait waitFor(int fd, short events, int stopFd, int timeoutMs);

// Waits `delayMs` unless the peer leaves or stop is signalled first; true
// when the whole delay passed.
bool sleepUnlessLeft(int fd, int stopFd, long long delayMs);

enum class Read { kRequest, kClosed, kMalformed, kTooLarge };

// Reads one request from the non-blocking socket `fd`. `buffer` keeps bytes
// that arrived past it for the next call. Answers "Expect: 100-continue".
Read readRequest(int fd, int stopFd, std::string& buffer, Request& request);

// Whether the client wants the connection kept after the answer.
bool wantsKeepAlive(const Request& request);

// Sends all of `data`; false when the peer left or stop was signalled.
bool sendAll(int fd, int stopFd, std::string_view data);

// Status line and headers of an answer.
std::string responseHead(int status, std::string_view contentType, std::size_t contentLength, bool keepAlive);

// Closes with a reset instead of an orderly shutdown.
void closeWithReset(int fd);

}  // namespace quiplark_test::wire
