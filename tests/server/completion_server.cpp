// The completion test server: a listener thread that accepts on 127.0.0.1 and
// one thread per connection that reads requests, records them and answers
// with the queued replies and their faults.
#include "completion_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "http_wire.h"

namespace quiplark_test {

struct CompletionServer::Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
};

namespace {

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

[[noreturn]] void failToListen(const char* what, int fd) {
    const std::string message = std::string("completion test server: ") + what + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    throw std::runtime_error(message);
}

int listenOnLoopback(int port, int& boundPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) failToListen("socket", fd);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) failToListen("bind", fd);
    if (listen(fd, SOMAXCONN) != 0) failToListen("listen", fd);

    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) failToListen("getsockname", fd);
    boundPort = ntohs(address.sin_port);
    return fd;
}

void sendPlainAnswer(int fd, int stopFd, int status, std::string_view text) {
    wire::sendAll(fd, stopFd, wire::responseHead(status, "text/plain", text.size(), false) + std::string(text));
}

}  // namespace

CompletionServer::CompletionServer() : defaultReply_(Reply::ok(kDefaultContent)) {}

CompletionServer::~CompletionServer() { stop(); }

void CompletionServer::start(int port) {
    if (acceptThread_.joinable()) throw std::logic_error("completion test server: already started");
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    listenFd_ = listenOnLoopback(port, port_);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        close(listenFd_);
        listenFd_ = -1;
        failToListen("eventfd", -1);
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void CompletionServer::stop() {
    if (!acceptThread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stopFd_, &one, sizeof one);
    acceptThread_.join();
    for (auto& connection : connections_) connection->thread.join();
    connections_.clear();
    close(listenFd_);
    close(stopFd_);
    listenFd_ = -1;
    stopFd_ = -1;
}

int CompletionServer::unusedPort() {
    int port = 0;
    close(listenOnLoopback(0, port));
    return port;
}

bool CompletionServer::running() const { return acceptThread_.joinable(); }

int CompletionServer::port() const { return port_; }

std::string CompletionServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string CompletionServer::completionsUrl() const { return url() + kCompletionsPath; }

void CompletionServer::queue(Reply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void CompletionServer::setDefaultReply(Reply reply) {
    std::lock_guard lock(mutex_);
    defaultReply_ = std::move(reply);
}

std::size_t CompletionServer::queuedReplies() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::vector<Request> CompletionServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> CompletionServer::bodies() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> bodies;
    bodies.reserve(requests_.size());
    for (const auto& request : requests_) bodies.push_back(request.body);
    return bodies;
}

std::size_t CompletionServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool CompletionServer::waitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
}

std::size_t CompletionServer::answersSent() const {
    std::lock_guard lock(mutex_);
    return answersSent_;
}

void CompletionServer::holdAnswers() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void CompletionServer::releaseAnswers() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

bool CompletionServer::waitWhileHeld() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_ || stopping_; });
    return !stopping_;
}

void CompletionServer::onRequest(std::function<void(const Request&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void CompletionServer::acceptLoop() {
    for (;;) {
        if (wire::waitFor(listenFd_, POLLIN, stopFd_, -1) == wire::Wait::kStopped) return;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        reapFinishedConnections();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection& started = *connection;
        connections_.push_back(std::move(connection));
        started.thread = std::thread([this, &started] {
            serve(started);
            started.finished = true;
        });
    }
}

void CompletionServer::reapFinishedConnections() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void CompletionServer::serve(Connection& connection) {
    std::string buffer;
    bool keepAlive = true;
    while (keepAlive) {
        Request request;
        const wire::Read read = wire::readRequest(connection.fd, stopFd_, buffer, request);
        if (read == wire::Read::kClosed) break;
        if (read == wire::Read::kMalformed) {
            sendPlainAnswer(connection.fd, stopFd_, 400, "malformed request");
            break;
        }
        if (read == wire::Read::kTooLarge) {
            sendPlainAnswer(connection.fd, stopFd_, 413, "request too large");
            break;
        }
        keepAlive = wire::wantsKeepAlive(request);
        const Reply reply = takeReply(request);
        answer(connection.fd, reply, keepAlive);
    }
    if (connection.fd >= 0) close(connection.fd);
}

Reply CompletionServer::takeReply(const Request& request) {
    Reply reply;
    std::function<void(const Request&)> observer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        observer = observer_;
        if (request.method != "POST" || pathOf(request.target) != kCompletionsPath) {
            reply = Reply::raw("no such endpoint", 404, "text/plain");
        } else if (queue_.empty()) {
            reply = defaultReply_;
        } else {
            reply = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    arrived_.notify_all();
    if (observer) observer(request);
    return reply;
}

void CompletionServer::answer(int& fd, const Reply& reply, bool& keepAlive) {
    if (!waitWhileHeld()) {
        keepAlive = false;
        return;
    }
    if (reply.delay.count() > 0 && !wire::sleepUnlessLeft(fd, stopFd_, reply.delay.count())) {
        keepAlive = false;
        return;
    }
    switch (reply.fault) {
        case Reply::Fault::kRefuse:
            wire::closeWithReset(fd);
            fd = -1;
            keepAlive = false;
            return;
        case Reply::Fault::kNeverAnswer:
            wire::waitFor(fd, 0, stopFd_, -1);
            keepAlive = false;
            return;
        case Reply::Fault::kCloseMidBody: {
            const std::string head = wire::responseHead(reply.status, reply.contentType, reply.body.size(), false);
            wire::sendAll(fd, stopFd_, head + reply.body.substr(0, reply.body.size() / 2));
            keepAlive = false;
            return;
        }
        default:
            break;
    }
    const std::string head = wire::responseHead(reply.status, reply.contentType, reply.body.size(), keepAlive);
    if (!wire::sendAll(fd, stopFd_, head) || !wire::sendAll(fd, stopFd_, reply.body)) {
        keepAlive = false;
        return;
    }
    std::lock_guard lock(mutex_);
    ++answersSent_;
}

}  // namespace quiplark_test
