// Sockets for the completion test server: BSD sockets on Linux, Winsock on
// Windows. The two differ in names, error reporting, how a socket is made
// non-blocking, what a stop signal can be (an eventfd; a UDP socket that
// sends itself a byte, since WSAPoll waits on sockets only) and in how a
// peer's leaving shows (Linux's POLLRDHUP has no Winsock counterpart).
#include "sockets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace quiplark_test::sockets {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
static_assert(sizeof(Socket) == sizeof(SOCKET) && static_cast<Socket>(INVALID_SOCKET) == kNoSocket);

SOCKET native(Socket socket) { return static_cast<SOCKET>(socket); }

// Winsock works only between WSAStartup and WSACleanup; the tests' process
// keeps it started until it ends.
void startWinsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("completion test server: WSAStartup failed");
    });
}

int lastError() { return WSAGetLastError(); }

void makeNonBlocking(Socket socket) {
    u_long on = 1;
    ioctlsocket(native(socket), FIONBIO, &on);
}

Socket openSocket(int type, int protocol) {
    startWinsock();
    return static_cast<Socket>(::socket(AF_INET, type, protocol));
}

int millisecondsLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}
#else
int native(Socket socket) { return socket; }
Socket openSocket(int type, int protocol) { return ::socket(AF_INET, type | SOCK_CLOEXEC, protocol); }
#endif

[[noreturn]] void failToListen(const char* what, Socket socket) {
    const std::string message = std::string("completion test server: ") + what + ": " + lastErrorText();
    if (socket != kNoSocket) closeSocket(socket);
    throw std::runtime_error(message);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

template <typename Value>
void setOption(Socket socket, int level, int name, const Value& value) {
    setsockopt(native(socket), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

Socket listenOnLoopback(int port, int& boundPort) {
#ifdef _WIN32
    // No SO_REUSEADDR: on Windows it would let the listener take a port in use.
    const Socket socket = openSocket(SOCK_STREAM, IPPROTO_TCP);
    if (socket == kNoSocket) failToListen("socket", socket);
    makeNonBlocking(socket);
#else
    const Socket socket = openSocket(SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (socket == kNoSocket) failToListen("socket", socket);
    setOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
#endif
    sockaddr_in address = loopback(port);
    if (bind(native(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) failToListen("bind", socket);
    if (listen(native(socket), SOMAXCONN) != 0) failToListen("listen", socket);
    socklen_t length = sizeof address;
    if (getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        failToListen("getsockname", socket);
    boundPort = ntohs(address.sin_port);
    return socket;
}

Socket acceptConnection(Socket listener) {
#ifdef _WIN32
    const auto accepted = static_cast<Socket>(accept(native(listener), nullptr, nullptr));
    const bool outOfDescriptors = accepted == kNoSocket && lastError() == WSAEMFILE;
    if (accepted != kNoSocket) makeNonBlocking(accepted);
#else
    const Socket accepted = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const bool outOfDescriptors = accepted == kNoSocket && (errno == EMFILE || errno == ENFILE);
#endif
    if (outOfDescriptors) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (accepted != kNoSocket) setOption(accepted, IPPROTO_TCP, TCP_NODELAY, 1);
    return accepted;
}

Socket connectToLoopback(int port, std::chrono::milliseconds receiveTimeout) {
    const Socket socket = openSocket(SOCK_STREAM, IPPROTO_TCP);
    if (socket == kNoSocket) return kNoSocket;
#ifdef _WIN32
    setOption(socket, SOL_SOCKET, SO_RCVTIMEO, static_cast<DWORD>(receiveTimeout.count()));
#else
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(receiveTimeout);
    const timeval timeout{seconds.count(), static_cast<suseconds_t>((receiveTimeout - seconds).count() * 1000)};
    setOption(socket, SOL_SOCKET, SO_RCVTIMEO, timeout);
#endif
    const sockaddr_in address = loopback(port);
    if (connect(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closeSocket(socket);
        return kNoSocket;
    }
    return socket;
}

void closeSocket(Socket socket) {
#ifdef _WIN32
    closesocket(native(socket));
#else
    close(socket);
#endif
}

void closeWithReset(Socket socket) {
    const linger resetOnClose{1, 0};
    setOption(socket, SOL_SOCKET, SO_LINGER, resetOnClose);
    closeSocket(socket);
}

long receiveSome(Socket socket, char* buffer, std::size_t size) {
    const int bounded = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    return static_cast<long>(recv(native(socket), buffer, bounded, 0));
}

long sendSome(Socket socket, const char* data, std::size_t size) {
    const int bounded = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
#ifdef _WIN32
    return static_cast<long>(send(native(socket), data, bounded, 0));
#else
    return static_cast<long>(send(socket, data, static_cast<std::size_t>(bounded), MSG_NOSIGNAL));
#endif
}

bool lastCallMayRetry() {
#ifdef _WIN32
    const int error = lastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
#endif
}

const char* lastErrorText() {
#ifdef _WIN32
    // Winsock's codes have no strerror; the number tells enough in a test.
    thread_local std::string text;
    text = "Winsock error " + std::to_string(lastError());
    return text.c_str();
#else
    return std::strerror(errno);
#endif
}

#ifdef _WIN32
StopSignal::StopSignal() {
    // A UDP socket connected to itself: raise() sends it a byte, which stays
    // unread, so every later wait finds it readable.
    handle_ = openSocket(SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (handle_ == kNoSocket || bind(native(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(native(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(native(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        failToListen("stop signal", handle_);
}

void StopSignal::raise() {
    const char byte = 0;
    send(native(handle_), &byte, 1, 0);
}

StopSignal::~StopSignal() { closeSocket(handle_); }

namespace {

// Whether the peer of the readable `socket` has left: a peek finds the end
// of the stream or an error rather than bytes.
bool peerLeft(Socket socket) {
    char byte = 0;
    const int peeked = recv(native(socket), &byte, 1, MSG_PEEK);
    return peeked == 0 || (peeked < 0 && !lastCallMayRetry());
}

}  // namespace

Wait waitFor(Socket socket, Want want, const StopSignal& stop, int timeoutMs) {
    const short events = want == Want::kWrite ? POLLWRNORM : POLLRDNORM;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        WSAPOLLFD fds[2] = {{native(socket), events, 0}, {native(stop.handle()), POLLRDNORM, 0}};
        const int ready = WSAPoll(fds, 2, timeoutMs < 0 ? -1 : millisecondsLeft(until));
        if (ready < 0) return Wait::kHungUp;
        if (ready == 0) return Wait::kTimedOut;
        if (fds[1].revents != 0) return Wait::kStopped;
        if (want != Want::kHangUp) return (fds[0].revents & events) != 0 ? Wait::kReady : Wait::kHungUp;
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || peerLeft(socket)) return Wait::kHungUp;
        // The peer sent more while it was waited for: left for the next
        // read; a pause instead of polling it again at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
#else
StopSignal::StopSignal() : handle_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (handle_ < 0) failToListen("eventfd", kNoSocket);
}

void StopSignal::raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(handle_, &one, sizeof one);
}

StopSignal::~StopSignal() { close(handle_); }

Wait waitFor(Socket socket, Want want, const StopSignal& stop, int timeoutMs) {
    // For kHangUp no event but the hang-up itself (POLLRDHUP, POLLHUP, POLLERR).
    const short events = want == Want::kRead ? POLLIN : want == Want::kWrite ? POLLOUT : 0;
    pollfd fds[2] = {{socket, static_cast<short>(events | POLLRDHUP), 0}, {stop.handle(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::kHungUp;
        if (ready == 0) return Wait::kTimedOut;
        if (fds[1].revents != 0) return Wait::kStopped;
        if ((fds[0].revents & events) != 0) return Wait::kReady;
        return Wait::kHungUp;
    }
}
#endif

}  // namespace quiplark_test::sockets
