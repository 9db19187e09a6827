// One caller's connection (see connection.h). Everything here runs on the
// connection's thread (its io_context has one); a Caller's answer is posted to it.
#include "relay/face/connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include "relay/face/hang_up.h"
#include "relay/face/request_parser.h"
#include "relay/face/waiting.h"

namespace relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Bytes of a next request kept while one waits; past them what comes is
// read and dropped (so a hang-up is still seen), and the connection closes
// after the reply.
constexpr std::size_t kWaitingReadBytes = 64 * 1024;
// The most of a reply one write hands the socket; the bound on a stall runs from each.
constexpr std::size_t kReplyPieceBytes = 64 * 1024;
// Reads of what a waiting caller sends, at most, before others have their turn.
constexpr int kReadsPerTurn = 16;
// After the caller's end of stream, when its socket is looked at for the probe's reset.
constexpr std::chrono::milliseconds kFirstLook{10};
constexpr std::chrono::milliseconds kNextLook{250};
// How long a closing connection reads what the caller still sends, so the
// reply is not lost to a reset.
constexpr std::chrono::seconds kClosingDrain{1};

const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string seconds(std::chrono::milliseconds bound) {
    if (bound.count() % 1000 == 0) return std::to_string(bound.count() / 1000) + " s";
    return std::to_string(bound.count()) + " ms";
}

// A fault in the request itself (not the end of the connection).
bool malformed(const beast::error_code& ec) {
    static const auto& category = http::make_error_code(http::error::bad_method).category();
    return ec.category() == category && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

using Response = http::response<http::string_body>;
using Serializer = http::response_serializer<http::string_body>;

// What a read of a waiting caller's socket found.
enum class Arrived {
    kNothingMore,  // all it sent was read, or its turn is over
    kEnd,          // the end of its stream: a hang-up or a half-close
    kBroken,       // a reset or another failure: it has gone
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const CallerFace::Setup& setup, ConnectionCount open)
        : socket_(std::move(socket)), setup_(setup), timer_(socket_.get_executor()), open_(std::move(open)) {}
    ~Connection() { leaveCount(); }

    void start(bool turnedAway);

private:
    enum class Phase {
        kIdle,     // between requests
        kReading,  // a request has begun
        kHanded,   // the handler has it; the caller waits
        kWriting,  // its reply goes
        kClosing,  // the last reply went; what still comes is read and dropped
        kClosed,
    };

    void awaitRequest();
    void readRequest();
    void onHeader(const beast::error_code& ec);
    void readBody();
    void onRequest(const beast::error_code& ec);
    void onUnread(const beast::error_code& ec);
    void hand();
    void handOn(CallerRequest request, const std::shared_ptr<Caller::Waiting>& waiting);
    CallerRequest takeRequest();
    Arrived readWhileWaiting();
    void watch();
    void onWatched();
    void lookForHangUp();
    void hangUp();
    void reply(CallerReply reply);
    void writeSome(std::shared_ptr<Response> response, std::shared_ptr<Serializer> serializer);
    void onWritten();
    void closeAfterReply();
    void drain();
    void close();
    void awaitReadable();
    void onReadable(const beast::error_code& ec);
    template <class Then>
    void after(std::chrono::milliseconds delay, Then then);
    void disarm();
    void leaveCount();

    tcp::socket socket_;
    const CallerFace::Setup& setup_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    asio::steady_timer timer_;
    ConnectionCount open_;  // null once it no longer counts
    std::uint64_t timerTurn_ = 0;  // a timer that fired after it was disarmed is ignored
    bool awaiting_ = false;        // a wait for readable data is out
    Phase phase_ = Phase::kIdle;
    // Of the request handed on.
    std::weak_ptr<Caller::Waiting> waiting_;
    unsigned version_ = 11;
    bool keepAlive_ = true;
    bool headOnly_ = false;
    bool finished_ = false;  // the caller sent the end of its stream
    bool dropped_ = false;   // bytes it sent while it waited were dropped: no next request on it
    bool keepAfterReply_ = true;
};

void Connection::start(bool turnedAway) {
    beast::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    // Reads while a request waits take only what is there.
    socket_.non_blocking(true, ignored);
    if (!turnedAway) return awaitRequest();
    // Before its request: what it sends meanwhile is read and dropped after the reply.
    keepAlive_ = false;
    phase_ = Phase::kHanded;
    reply(setup_.busy);
}

void Connection::awaitRequest() {
    phase_ = Phase::kIdle;
    if (buffer_.size() > 0) return readRequest();
    after(setup_.bounds.keptIdle, [this] { close(); });
    awaitReadable();
}

void Connection::readRequest() {
    phase_ = Phase::kReading;
    disarm();
    after(setup_.bounds.requestArrival, [this] {
        setup_.told("a caller did not send its request within " + seconds(setup_.bounds.requestArrival) +
                    "; its connection was closed");
        close();
    });
    parser_.emplace();
    prepareParser(*parser_, setup_.bounds);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->onHeader(ec); });
}

void Connection::onHeader(const beast::error_code& ec) {
    if (phase_ != Phase::kReading) return;
    if (ec) return onUnread(ec);
    const auto expect = parser_->get()[http::field::expect];
    if (parser_->get().version() < 11 || !beast::iequals(expect, "100-continue") || parser_->is_done()) return readBody();
    asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](const beast::error_code& written, std::size_t) {
        if (self->phase_ != Phase::kReading) return;
        if (written) return self->close();
        self->readBody();
    });
}

void Connection::readBody() {
    if (parser_->is_done()) return onRequest({});
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->onRequest(ec); });
}

void Connection::onRequest(const beast::error_code& ec) {
    if (phase_ != Phase::kReading) return;
    if (ec) return onUnread(ec);
    disarm();
    hand();
}

// A request that could not be read whole: a malformed one is answered 400,
// one whose caller left is dropped.
void Connection::onUnread(const beast::error_code& ec) {
    if (malformed(ec)) {
        keepAlive_ = false;
        version_ = 11;
        headOnly_ = false;
        phase_ = Phase::kHanded;
        return reply({400, "", "", false});
    }
    if (parser_->is_header_done()) setup_.told("the request could not be read: the caller broke off its body");
    close();
}

void Connection::hand() {
    CallerRequest request = takeRequest();
    auto waiting = std::make_shared<Caller::Waiting>();
    // The handle keeps the connection while the handler holds it.
    waiting->send = [self = shared_from_this()](CallerReply answer) {
        asio::post(self->socket_.get_executor(), [self, answer = std::move(answer)]() mutable { self->reply(std::move(answer)); });
    };
    waiting_ = waiting;
    phase_ = Phase::kHanded;
    // What came with the request: a reset, or the end of the stream, which
    // the probe tells a hang-up or a half-close before the request goes on.
    switch (readWhileWaiting()) {
        case Arrived::kNothingMore:
            watch();
            return handOn(std::move(request), waiting);
        case Arrived::kBroken:
            hangUp();
            return handOn(std::move(request), waiting);
        case Arrived::kEnd:
            break;
    }
    finished_ = true;
    probeForHangUp(socket_);
    auto held = std::make_shared<CallerRequest>(std::move(request));
    after(kFirstLook, [this, held, waiting] {
        if (socketWasReset(socket_)) {
            hangUp();
        } else {
            after(kNextLook, [this] { lookForHangUp(); });
        }
        handOn(std::move(*held), waiting);
    });
}

void Connection::handOn(CallerRequest request, const std::shared_ptr<Caller::Waiting>& waiting) {
    try {
        setup_.handler(std::move(request), Caller(waiting));
    } catch (const std::exception& error) {
        setup_.told(std::string("the request could not be handled: ") + error.what());
        Caller(waiting).answer({500, "", "", false});
    }
}

CallerRequest Connection::takeRequest() {
    CallerRequest request = requestOf(*parser_, setup_.bounds);
    const auto& message = parser_->get();
    version_ = message.version();
    keepAlive_ = message.keep_alive();
    headOnly_ = message.method() == http::verb::head;
    finished_ = false;
    parser_.reset();
    return request;
}

// Reads what the waiting caller sent without blocking: a next request is
// kept, up to kWaitingReadBytes; past them the bytes are dropped.
Arrived Connection::readWhileWaiting() {
    char dropped[16 * 1024];
    for (int read = 0; read < kReadsPerTurn; ++read) {
        beast::error_code ec;
        const bool room = buffer_.size() < kWaitingReadBytes;
        const std::size_t got = room ? socket_.read_some(buffer_.prepare(kWaitingReadBytes - buffer_.size()), ec)
                                     : socket_.read_some(asio::buffer(dropped), ec);
        if (room) buffer_.commit(got);
        if (!room && got > 0) dropped_ = true;
        if (ec == asio::error::would_block) return Arrived::kNothingMore;
        if (ec == asio::error::eof) return Arrived::kEnd;
        if (ec) return Arrived::kBroken;
    }
    return Arrived::kNothingMore;
}

// While the caller waits: a wait for what it sends, which tells its end of
// stream or a reset at once.
void Connection::watch() {
    if (!finished_) awaitReadable();
}

void Connection::onWatched() {
    switch (readWhileWaiting()) {
        case Arrived::kNothingMore:
            return watch();
        case Arrived::kBroken:
            return hangUp();
        case Arrived::kEnd:
            break;
    }
    // Hung up, or only shut down its writing: the probe tells.
    finished_ = true;
    if (phase_ != Phase::kHanded) return;
    probeForHangUp(socket_);
    after(kFirstLook, [this] { lookForHangUp(); });
}

void Connection::lookForHangUp() {
    if (phase_ != Phase::kHanded) return;
    if (socketWasReset(socket_)) return hangUp();
    after(kNextLook, [this] { lookForHangUp(); });
}

void Connection::hangUp() {
    const std::shared_ptr<Caller::Waiting> waiting = waiting_.lock();
    close();
    if (waiting) waiting->hungUp();
}

void Connection::reply(CallerReply answer) {
    if (phase_ != Phase::kHanded) return;
    phase_ = Phase::kWriting;
    disarm();
    keepAfterReply_ = keepAlive_ && !finished_ && !dropped_ && !answer.cutOff;
    auto response = std::make_shared<Response>(static_cast<http::status>(answer.status), version_);
    if (!answer.contentType.empty()) response->set(http::field::content_type, answer.contentType);
    response->keep_alive(keepAfterReply_);
    const bool headOnly = answer.cutOff || headOnly_;
    if (answer.cutOff) {
        response->content_length(1);
    } else {
        response->body() = std::move(answer.body);
        response->prepare_payload();
    }
    auto serializer = std::make_shared<Serializer>(*response);
    serializer->split(headOnly);
    // Pieces of a bounded size: on Windows a write completes only once all it
    // was given has gone, so a whole answer as one piece would be one stall.
    serializer->limit(kReplyPieceBytes);
    writeSome(std::move(response), std::move(serializer));
}

// The reply piece by piece, each within the bound on a caller that does not read.
void Connection::writeSome(std::shared_ptr<Response> response, std::shared_ptr<Serializer> serializer) {
    after(setup_.bounds.replyStall, [this] {
        setup_.told("a caller did not read its answer for " + seconds(setup_.bounds.replyStall) + "; its connection was closed");
        close();
    });
    http::async_write_some(socket_, *serializer, [self = shared_from_this(), response, serializer](const beast::error_code& ec, std::size_t) {
        if (self->phase_ != Phase::kWriting) return;
        if (ec) return self->close();
        const bool done = serializer->is_header_done() && (serializer->split() || serializer->is_done());
        if (!done) return self->writeSome(response, serializer);
        self->disarm();
        self->onWritten();
    });
}

void Connection::onWritten() {
    if (!keepAfterReply_) return closeAfterReply();
    awaitRequest();
}

// Its writing shut down first, so the caller reads the whole reply before the close.
void Connection::closeAfterReply() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    if (finished_) return close();
    phase_ = Phase::kClosing;
    after(std::chrono::duration_cast<std::chrono::milliseconds>(kClosingDrain), [this] { close(); });
    awaitReadable();
}

void Connection::drain() {
    beast::error_code ec;
    buffer_.consume(buffer_.size());
    for (;;) {
        const std::size_t got = socket_.read_some(buffer_.prepare(kWaitingReadBytes), ec);
        if (ec == asio::error::would_block) return awaitReadable();
        if (ec || got == 0) return close();
    }
}

void Connection::close() {
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kClosed;
    disarm();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    leaveCount();
}

void Connection::leaveCount() {
    if (open_) --*open_;
    open_ = nullptr;
}

// One wait at a time; what its end means depends on the phase by then.
void Connection::awaitReadable() {
    if (awaiting_) return;
    awaiting_ = true;
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const beast::error_code& ec) { self->onReadable(ec); });
}

void Connection::onReadable(const beast::error_code& ec) {
    awaiting_ = false;
    switch (phase_) {
        case Phase::kIdle:
            if (ec) return close();
            return readRequest();
        case Phase::kHanded:
        case Phase::kWriting:
            if (ec) return hangUp();
            return onWatched();
        case Phase::kClosing:
            if (ec) return close();
            return drain();
        case Phase::kReading:
        case Phase::kClosed:
            return;
    }
}

template <class Then>
void Connection::after(std::chrono::milliseconds delay, Then then) {
    const std::uint64_t turn = ++timerTurn_;
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this(), turn, then](const beast::error_code& ec) {
        if (ec || turn != self->timerTurn_) return;
        then();
    });
}

void Connection::disarm() {
    ++timerTurn_;
    timer_.cancel();
}

}  // namespace

void serveConnection(tcp::socket socket, const CallerFace::Setup& setup, ConnectionCount open, bool turnedAway) {
    const auto executor = socket.get_executor();
    ++*open;
    auto connection = std::make_shared<Connection>(std::move(socket), setup, std::move(open));
    asio::post(executor, [connection, turnedAway] { connection->start(turnedAway); });
}

}  // namespace relay
