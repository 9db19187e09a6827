// The completion test server: a listener thread that accepts on 127.0.0.1 and
// one thread per connection that reads requests, records them and answers
// with the queued replies and their faults.
#include "completion_server.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include "http_wire.h"
#include "sockets.h"

namespace quiplark_test {

// Runs a loopback HTTP server whose answers a test scripts in advance. The accept thread gives
// each connection its own thread, which loops through reading a request, recording it while
// picking its reply, then sending that reply or acting out its fault. The test's thread and the
// connection threads share the queue, the records and the counters under one mutex, while a stop
// signal ends the socket waits. start() must come before any traffic, and stop() joins the threads
// before it frees what they use.
struct CompletionServer::Connection {
    sockets::Socket fd = sockets::kNoSocket;
    std::thread thread;
    std::atomic<bool> finished{false};
};

namespace {

using sockets::Want;
using sockets::Wait;

// With no '?' find gives npos and substr keeps the whole target; "/v1/chat/completions?x=1" gives
// "/v1/chat/completions".
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

void sendPlainAnswer(sockets::Socket fd, const sockets::StopSignal& stop, int status, std::string_view text) {
    wire::sendAll(fd, stop, wire::responseHead(status, "text/plain", text.size(), false) + std::string(text));
}

}  // namespace

CompletionServer::CompletionServer() : defaultReply_(Reply::ok(kDefaultContent)) {}

CompletionServer::~CompletionServer() { stop(); }

void CompletionServer::start(int port) {
    // The accept thread being joinable is what marks the server as running. stop() joins it, so a
    // stopped server can be started again, with its queue and recorded requests kept.
    if (acceptThread_.joinable()) throw std::logic_error("completion test server: already started");
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    listenFd_ = sockets::listenOnLoopback(port, port_);
    try {
        stop_.emplace();
    } catch (...) {
        // The destructor's stop() returns early while no accept thread exists, so the listener has
        // to be closed here.
        sockets::closeSocket(listenFd_);
        listenFd_ = sockets::kNoSocket;
        throw;
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void CompletionServer::stop() {
    if (!acceptThread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a thread in waitWhileHeld() cannot check the flag, miss the
        // change and then sleep through the notify below.
        stopping_ = true;
    }
    released_.notify_all();
    stop_->raise();
    // The accept thread goes first: it is the one that adds to and erases from connections_, so
    // the list is still only after this join.
    acceptThread_.join();
    for (auto& connection : connections_) connection->thread.join();
    connections_.clear();
    sockets::closeSocket(listenFd_);
    listenFd_ = sockets::kNoSocket;
    // Connection threads dereference stop_ in their waits, so it is reset after the last of them
    // has been joined.
    stop_.reset();
}

int CompletionServer::unusedPort() {
    int port = 0;
    // Port 0 asks for a free port, whose number comes back through the reference; closing the
    // listener at once leaves nothing listening there.
    sockets::closeSocket(sockets::listenOnLoopback(0, port));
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
    // Returns a copy, because connection threads may append to the vector as soon as the lock is
    // released.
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

std::size_t CompletionServer::hangUps() const {
    std::lock_guard lock(mutex_);
    return hangUps_;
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
    // Stopping wins over a release: false tells answer() to send nothing.
    return !stopping_;
}

void CompletionServer::onRequest(std::function<void(const Request&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void CompletionServer::acceptLoop() {
    for (;;) {
        if (sockets::waitFor(listenFd_, Want::kRead, *stop_, -1) == Wait::kStopped) return;
        const sockets::Socket fd = sockets::acceptConnection(listenFd_);
        if (fd == sockets::kNoSocket) continue;
        reapFinishedConnections();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The thread keeps this reference. It stays valid while the list changes, since the list
        // holds pointers and the Connection itself does not move.
        Connection& started = *connection;
        connections_.push_back(std::move(connection));
        started.thread = std::thread([this, &started] {
            serve(started);
            // Set last, so that reaping joins a thread with no work left and does not hold up the
            // accept loop.
            started.finished = true;
        });
    }
}

void CompletionServer::reapFinishedConnections() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            // The join has to come before the erase: destroying a std::thread that is still
            // joinable ends the program.
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void CompletionServer::serve(Connection& connection) {
    // Lives as long as the connection, because one receive may also bring the start of the next
    // request.
    std::string buffer;
    bool keepAlive = true;
    while (keepAlive) {
        Request request;
        const wire::Read read = wire::readRequest(connection.fd, *stop_, buffer, request);
        if (read == wire::Read::kClosed) break;
        if (read == wire::Read::kMalformed) {
            sendPlainAnswer(connection.fd, *stop_, 400, "malformed request");
            break;
        }
        if (read == wire::Read::kTooLarge) {
            sendPlainAnswer(connection.fd, *stop_, 413, "request too large");
            break;
        }
        keepAlive = wire::wantsKeepAlive(request);
        const Reply reply = takeReply(request);
        answer(connection.fd, reply, keepAlive);
    }
    // After kRefuse the socket is already closed and fd is kNoSocket, so it must not be closed a
    // second time.
    if (connection.fd != sockets::kNoSocket) sockets::closeSocket(connection.fd);
}

Reply CompletionServer::takeReply(const Request& request) {
    Reply reply;
    std::function<void(const Request&)> observer;
    {
        std::lock_guard lock(mutex_);
        // Recording the request and taking its reply happen under one lock, so replies go out to
        // completion requests in the order they were recorded. The reply is fixed here, before any
        // hold: a reply queued while answers are held goes to a later request.
        requests_.push_back(request);
        observer = observer_;
        // A wrong method or path gets a 404 and leaves the queue untouched, so a stray request
        // cannot use up a scripted reply.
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
    // Runs on a copy and outside the lock, so an observer may call the server's own methods
    // without deadlocking on mutex_.
    if (observer) observer(request);
    return reply;
}

void CompletionServer::answer(sockets::Socket& fd, const Reply& reply, bool& keepAlive) {
    if (!waitWhileHeld()) {
        keepAlive = false;
        return;
    }
    // The delay comes before the switch, so it applies to every fault as well as to plain replies.
    if (reply.delay.count() > 0 && !wire::sleepUnlessLeft(fd, *stop_, reply.delay.count())) {
        keepAlive = false;
        return;
    }
    switch (reply.fault) {
        case Reply::Fault::kRefuse:
            sockets::closeWithReset(fd);
            fd = sockets::kNoSocket;
            keepAlive = false;
            return;
        case Reply::Fault::kNeverAnswer:
            if (sockets::waitFor(fd, Want::kHangUp, *stop_, -1) == sockets::Wait::kHungUp) {
                // Counts a client that gave up; a wait ended by stop() is not counted.
                std::lock_guard lock(mutex_);
                ++hangUps_;
            }
            keepAlive = false;
            return;
        case Reply::Fault::kCloseMidBody: {
            // The head announces the whole body but half follows: for a body of 101 bytes it says
            // 101 and 50 are sent. This path leaves answersSent_ alone.
            const std::string head = wire::responseHead(reply.status, reply.contentType, reply.body.size(), false);
            wire::sendAll(fd, *stop_, head + reply.body.substr(0, reply.body.size() / 2));
            keepAlive = false;
            return;
        }
        case Reply::Fault::kNoLength:
            keepAlive = false;  // the close ends the body
            break;
        // The remaining faults are already in the body, status or delay, so they are sent like a
        // normal reply.
        default:
            break;
    }
    const std::optional<std::size_t> length =
        reply.fault == Reply::Fault::kNoLength ? std::nullopt : std::optional<std::size_t>(reply.body.size());
    const std::string head = wire::responseHead(reply.status, reply.contentType, length, keepAlive);
    if (!wire::sendAll(fd, *stop_, head) || !wire::sendAll(fd, *stop_, reply.body)) {
        keepAlive = false;
        return;
    }
    std::lock_guard lock(mutex_);
    // Raised after the last byte is handed to the socket, so a client may hold its answer a moment
    // before answersSent() shows it.
    ++answersSent_;
}

}  // namespace quiplark_test
