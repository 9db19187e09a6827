// The socket calls the completion test server and its tests make, the same
// on Linux (BSD sockets) and on Windows (Winsock, run under wine): listening
// and connecting on 127.0.0.1, non-blocking reads and writes, waits that a
// stop signal ends. The platform's headers stay in sockets.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quiplark_test::sockets {

#ifdef _WIN32
using Socket = std::uintptr_t;  // Winsock's SOCKET
#else
using Socket = int;
#endif
// No socket: -1 on Linux, INVALID_SOCKET (all bits set) on Windows.
inline constexpr Socket kNoSocket = static_cast<Socket>(-1);

// A non-blocking TCP listener on 127.0.0.1:`port` (0: a free port); the port
// it got in `boundPort`. Throws std::runtime_error when it cannot.
Socket listenOnLoopback(int port, int& boundPort);

// The next connection on `listener`, non-blocking and without Nagle's delay;
// kNoSocket when none is waiting (after a short pause when out of descriptors).
Socket acceptConnection(Socket listener);

// A blocking connection to 127.0.0.1:`port` whose reads give up after
// `receiveTimeout`; kNoSocket when it is refused.
Socket connectToLoopback(int port, std::chrono::milliseconds receiveTimeout);

void closeSocket(Socket socket);
// Closes with a reset instead of an orderly shutdown.
void closeWithReset(Socket socket);

// One recv or send: the bytes moved, 0 at the end of the stream (receive),
// -1 on an error. A send never raises SIGPIPE.
long receiveSome(Socket socket, char* buffer, std::size_t size);
long sendSome(Socket socket, const char* data, std::size_t size);
// Whether the last failed call only has to be tried again (it would block,
// or a signal interrupted it).
bool lastCallMayRetry();
// The last failed call's error in words.
const char* lastErrorText();

// Made readable once, by raise(); every wait watches it, so raising it ends
// them all.
class StopSignal {
public:
    StopSignal();  // throws std::runtime_error when it cannot
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    // The descriptor a wait watches.
    Socket handle() const { return handle_; }

private:
    Socket handle_ = kNoSocket;
};

enum class Want { kRead, kWrite, kHangUp };
enum class Wait { kReady, kStopped, kTimedOut, kHungUp };

// Waits until `socket` can be read or written (kReady), or, for kHangUp,
// until the peer leaves; until `stop` is raised, or `timeoutMs` passes (-1:
// no bound). A peer that leaves while reading or writing is waited for gives
// kHungUp, or kReady when what it sent last is still there to read.
Wait waitFor(Socket socket, Want want, const StopSignal& stop, int timeoutMs);

}  // namespace quiplark_test::sockets
