// The face that takes callers (see caller_face.h): the listening socket,
// the threads, one Connection (connection.h) for each caller.
#include "relay/face/caller_face.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <memory>
#include <thread>
#include <vector>

#include "relay/face/connection.h"

namespace relay {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The threads the connections are served on, each with its own connections
// (a connection's work never hops to another thread, which costs a wake-up):
// reading, handing on and writing are short, the waits are the upstream's.
constexpr std::size_t kFaceThreads = 4;
// After a failed accept (no file descriptors left, say), the next try.
constexpr std::chrono::milliseconds kAcceptRetry{50};
// Connections past the cap that are still told so; past them one is closed at once.
constexpr std::size_t kMaxTurnedAway = 64;

// Without it another program could bind the same port and take callers.
void useExclusively(tcp::acceptor& acceptor, boost::system::error_code& ec) {
#ifdef _WIN32
    BOOL yes = TRUE;
    if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes) != 0)
        ec = boost::system::error_code(::WSAGetLastError(), boost::asio::error::get_system_category());
#else
    // A relay that just stopped leaves its port in TIME_WAIT; a new one may take it.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
}

}  // namespace

struct CallerFace::Parts {
    Setup setup;
    // One for each thread; the first also listens.
    std::vector<std::unique_ptr<asio::io_context>> threads;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::size_t next = 0;  // the thread the next caller is served on
    ConnectionCount open = std::make_shared<std::atomic<std::size_t>>(0);
    ConnectionCount turningAway = std::make_shared<std::atomic<std::size_t>>(0);
    bool atCap = false;  // the last caller was turned away: the line was said

    explicit Parts(Setup faceSetup) : setup(std::move(faceSetup)), threads(contexts()), acceptor(*threads[0]), retry(*threads[0]) {}

    static std::vector<std::unique_ptr<asio::io_context>> contexts() {
        std::vector<std::unique_ptr<asio::io_context>> made;
        for (std::size_t i = 0; i < kFaceThreads; ++i) made.push_back(std::make_unique<asio::io_context>(1));
        return made;
    }

    // Served, or past the cap turned away with the busy reply.
    void admit(tcp::socket socket) {
        if (*open < setup.bounds.maxConnections) {
            atCap = false;
            return serveConnection(std::move(socket), setup, open, false);
        }
        if (!atCap)
            setup.told("a caller was turned away: the relay holds " + std::to_string(setup.bounds.maxConnections) +
                       " connections, the most it takes at once");
        atCap = true;
        if (*turningAway < kMaxTurnedAway) return serveConnection(std::move(socket), setup, turningAway, true);
        boost::system::error_code ignored;
        socket.close(ignored);
    }

    void accept() {
        asio::io_context& serving = *threads[next++ % threads.size()];
        acceptor.async_accept(serving, [this](const boost::system::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                admit(std::move(socket));
                return accept();
            }
            retry.expires_after(kAcceptRetry);
            retry.async_wait([this](const boost::system::error_code& waited) {
                if (!waited) accept();
            });
        });
    }
};

CallerFace::CallerFace(Handler handler, Told told, Bounds bounds, CallerReply busy)
    : parts_(std::make_unique<Parts>(Setup{std::move(handler), std::move(told), bounds, std::move(busy)})) {}

CallerFace::~CallerFace() = default;

std::optional<int> CallerFace::bind(int port) {
    tcp::acceptor& acceptor = parts_->acceptor;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) useExclusively(acceptor, ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(tcp::socket::max_listen_connections, ec);
    if (ec) {
        acceptor.close(ec);
        return std::nullopt;
    }
    return acceptor.local_endpoint().port();
}

void CallerFace::serve() {
    parts_->accept();
    // Each runs until stop(), with or without connections.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> kept;
    for (const auto& context : parts_->threads) kept.push_back(asio::make_work_guard(*context));
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < parts_->threads.size(); ++i) others.emplace_back([this, i] { parts_->threads[i]->run(); });
    parts_->threads[0]->run();
    for (std::thread& thread : others) thread.join();
}

void CallerFace::stop() {
    for (const auto& context : parts_->threads) context->stop();
}

}  // namespace relay
