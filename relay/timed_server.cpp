// The server with a deadline on each request's arrival (see timed_server.h).
#include "relay/timed_server.h"

#include <algorithm>
#include <cerrno>
#include <tuple>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace relay {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
int pollOne(socket_t sock, short events, int milliseconds) {
    WSAPOLLFD entry{sock, events, 0};
    return WSAPoll(&entry, 1, milliseconds);
}
constexpr int kSendFlags = 0;
#else
int pollOne(socket_t sock, short events, int milliseconds) {
    pollfd entry{sock, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready;
}
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Rounded up, so a wait for `at` does not end just before it.
int millisecondsUntil(Clock::time_point at) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

std::pair<std::string, int> addressOf(socket_t sock, bool peer) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(sock, raw, &size) : ::getsockname(sock, raw, &size)) != 0 || address.sin_family != AF_INET)
        return {"", 0};
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {text, ntohs(address.sin_port)};
}

// One caller's connection. Reads wait at most the library's read timeout and
// never past the current request's deadline; writes wait the write timeout.
class CallerStream final : public httplib::Stream {
public:
    CallerStream(socket_t sock, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
        : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    // A request begins: its bytes must all come before `deadline`.
    void startRequest(Clock::time_point deadline) {
        deadline_ = deadline;
        late_ = false;
    }
    bool late() const { return late_; }

    bool is_readable() const override {
        if (Clock::now() >= deadline_) {
            late_ = true;
            return false;
        }
        const int untilDeadline = millisecondsUntil(deadline_);
        const int readTimeout = static_cast<int>(readTimeout_.count());
        const bool ready = pollOne(sock_, POLLIN, std::min(untilDeadline, readTimeout)) > 0;
        // Silence up to the deadline is lateness, not a read timeout.
        if (!ready && untilDeadline <= readTimeout) late_ = true;
        return ready;
    }
    bool is_writable() const override { return pollOne(sock_, POLLOUT, static_cast<int>(writeTimeout_.count())) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) return -1;
        return ::recv(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return ::send(sock_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)), kSendFlags);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { std::tie(ip, port) = addressOf(sock_, true); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { std::tie(ip, port) = addressOf(sock_, false); }
    socket_t socket() const override { return sock_; }

private:
    socket_t sock_;
    std::chrono::milliseconds readTimeout_;
    std::chrono::milliseconds writeTimeout_;
    Clock::time_point deadline_ = Clock::time_point::max();
    mutable bool late_ = false;
};

// The stream this worker thread reads its caller through, for requestCameLate().
thread_local const CallerStream* current = nullptr;

std::chrono::milliseconds toMilliseconds(time_t seconds, time_t microseconds) {
    return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
}

}  // namespace

bool requestCameLate() { return current != nullptr && current->late(); }

bool TimedServer::process_and_close_socket(socket_t sock) {
    CallerStream stream(sock, toMilliseconds(read_timeout_sec_, read_timeout_usec_),
                        toMilliseconds(write_timeout_sec_, write_timeout_usec_));
    current = &stream;
    bool served = false;
    // As the library's own loop: up to keep_alive_max_count_ requests while the server runs.
    for (std::size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
        // The next request's first byte (or the caller's hang-up) within kKeptIdle.
        if (pollOne(sock, POLLIN, static_cast<int>(std::chrono::milliseconds(kKeptIdle).count())) <= 0) break;
        stream.startRequest(Clock::now() + kRequestArrival);
        bool closed = false;
        served = process_request(stream, count == 1, closed, nullptr);
        if (stream.late()) {
            told_("a caller did not send its request within " + std::to_string(kRequestArrival.count()) +
                  " s; its connection was closed");
            break;
        }
        if (!served || closed) break;
    }
    current = nullptr;
#ifdef _WIN32
    ::shutdown(sock, SD_BOTH);
    ::closesocket(sock);
#else
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
#endif
    return served;
}

}  // namespace relay
