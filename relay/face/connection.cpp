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

#include "relay/face/capped_body.h"
#include "relay/face/hang_up.h"
#include "relay/face/waiting.h"

namespace relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The request line and headers together; the plugin's are a few hundred bytes.
constexpr std::uint32_t kHeaderBytes = 64 * 1024;
// Bytes of a next request kept while one waits; past them the socket is not read until then.
constexpr std::size_t kWaitingReadBytes = 64 * 1024;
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

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The target's path without its query, each %XX as its byte.
std::string decodedPath(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size()) {
            const int high = hexDigit(target[i + 1]);
            const int low = hexDigit(target[i + 2]);
            if (high >= 0 && low >= 0) {
                path += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        path += target[i];
    }
    return path;
}

// A fault in the request itself (not the end of the connection).
bool malformed(const beast::error_code& ec) {
    static const auto& category = http::make_error_code(http::error::bad_method).category();
    return ec.category() == category && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

using Parser = http::request_parser<CappedBody>;
using Response = http::response<http::string_body>;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, const CallerFace::Setup& setup)
        : socket_(std::move(socket)), setup_(setup), timer_(socket_.get_executor()) {}

    void start();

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
    CallerRequest takeRequest();
    void watch();
    void onWatched();
    void lookForHangUp();
    void hangUp();
    void reply(CallerReply reply);
    void write(std::shared_ptr<Response> response, bool headOnly);
    void onWritten(const beast::error_code& ec);
    void closeAfterReply();
    void drain();
    void close();
    void awaitReadable();
    void onReadable(const beast::error_code& ec);
    template <class Then>
    void after(std::chrono::milliseconds delay, Then then);
    void disarm();

    tcp::socket socket_;
    const CallerFace::Setup& setup_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    asio::steady_timer timer_;
    std::uint64_t timerTurn_ = 0;  // a timer that fired after it was disarmed is ignored
    bool awaiting_ = false;        // a wait for readable data is out
    Phase phase_ = Phase::kIdle;
    // Of the request handed on.
    std::weak_ptr<Caller::Waiting> waiting_;
    unsigned version_ = 11;
    bool keepAlive_ = true;
    bool headOnly_ = false;
    bool finished_ = false;  // the caller sent the end of its stream
    bool keepAfterReply_ = true;
};

void Connection::start() {
    beast::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    // Reads while a request waits take only what is there.
    socket_.non_blocking(true, ignored);
    awaitRequest();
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
    parser_->header_limit(kHeaderBytes);
    // The body's own bound is CappedBody's (Beast 1.74 takes no limit as a zero one).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser_->get().body().bound = setup_.bounds.maxBodyBytes;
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
    watch();
    try {
        setup_.handler(std::move(request), Caller(waiting));
    } catch (const std::exception&) {
        Caller(waiting).answer({500, "", "", false});
    }
}

CallerRequest Connection::takeRequest() {
    auto& message = parser_->get();
    CallerRequest request;
    request.method = std::string(message.method_string());
    request.path = decodedPath(message.target());
    for (const auto& field : message) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    const auto length = parser_->content_length();
    request.bodyTooLarge = message.body().overBound() || (length && *length > setup_.bounds.maxBodyBytes);
    if (!request.bodyTooLarge) request.body = std::move(message.body().text);
    version_ = message.version();
    keepAlive_ = message.keep_alive();
    headOnly_ = message.method() == http::verb::head;
    finished_ = false;
    parser_.reset();
    return request;
}

// While the caller waits: a read of what it sends, which tells its end of
// stream or a reset at once.
void Connection::watch() {
    if (finished_ || buffer_.size() >= kWaitingReadBytes) return;
    awaitReadable();
}

void Connection::onWatched() {
    beast::error_code ec;
    const std::size_t got = socket_.read_some(buffer_.prepare(kWaitingReadBytes), ec);
    buffer_.commit(got);
    if (ec == asio::error::would_block || (!ec && got > 0)) return watch();
    if (ec != asio::error::eof) return hangUp();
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
    keepAfterReply_ = keepAlive_ && !finished_ && !answer.cutOff;
    auto response = std::make_shared<Response>(static_cast<http::status>(answer.status), version_);
    if (!answer.contentType.empty()) response->set(http::field::content_type, answer.contentType);
    response->keep_alive(keepAfterReply_);
    if (answer.cutOff) {
        response->content_length(1);
        return write(std::move(response), true);
    }
    response->body() = std::move(answer.body);
    response->prepare_payload();
    write(std::move(response), headOnly_);
}

void Connection::write(std::shared_ptr<Response> response, bool headOnly) {
    auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
    const auto done = [self = shared_from_this(), response, serializer](const beast::error_code& ec, std::size_t) { self->onWritten(ec); };
    if (headOnly) return http::async_write_header(socket_, *serializer, done);
    http::async_write(socket_, *serializer, done);
}

void Connection::onWritten(const beast::error_code& ec) {
    if (phase_ != Phase::kWriting) return;
    if (ec) return close();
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

void serveConnection(tcp::socket socket, const CallerFace::Setup& setup) {
    const auto executor = socket.get_executor();
    auto connection = std::make_shared<Connection>(std::move(socket), setup);
    asio::post(executor, [connection] { connection->start(); });
}

}  // namespace relay
