// The face that takes the relay's callers, on its own: a handler that
// echoes or holds what it gets, callers that speak HTTP byte by byte from
// sockets of their own. Every bound is generous, so a busy machine fails no
// case, but in the tests of a bound, which give that one a short setting so
// that a slow caller's fate is seen in a second. Runs on Linux and under wine.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay/face/caller_face.h"

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif

namespace relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Response = http::response<http::string_body>;

constexpr FaceBounds kBounds{30s, 30s, 1000, 30s, 300};
constexpr std::size_t kBigReply = 16 * 1024 * 1024;

// One caller: a socket of its own, read with a bound on each wait.
class TestCaller {
public:
    explicit TestCaller(int port) {
        socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
        socket_.set_option(tcp::no_delay(true));
    }

    void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }

    // The next reply; none when the connection ended first or 5 s passed.
    std::optional<Response> receive(bool head = false) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        parser.skip(head);
        beast::error_code result = asio::error::timed_out;
        http::async_read(socket_, buffer_, parser, [&](const beast::error_code& ec, std::size_t) { result = ec; });
        settle(5s);
        if (result) return std::nullopt;
        return parser.release();
    }

    // Every byte until the face closes the connection; none when it is still
    // open after `bound`.
    std::optional<std::string> rest(std::chrono::milliseconds bound = 5s) {
        std::string bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        buffer_.consume(buffer_.size());
        bool ended = false;
        std::vector<char> piece(4096);
        std::function<void()> next = [&] {
            socket_.async_read_some(asio::buffer(piece), [&](const beast::error_code& ec, std::size_t got) {
                bytes.append(piece.data(), got);
                if (ec) {
                    ended = ec != asio::error::operation_aborted;
                    return;
                }
                next();
            });
        };
        next();
        settle(bound);
        if (!ended) return std::nullopt;
        return bytes;
    }

    void halfClose() { socket_.shutdown(tcp::socket::shutdown_send); }
#ifdef __linux__
    // What is sent while corked goes in one segment with the end of the
    // stream that close() or halfClose() adds: the request and the close
    // arrive together.
    void cork() {
        const int on = 1;
        ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
#endif
    void close() { socket_.close(); }
    // Closes with a reset rather than the end of the stream.
    void reset() {
        socket_.set_option(asio::socket_base::linger(true, 0));
        socket_.close();
    }

private:
    // Runs the pending read for at most `bound`, then gives it up.
    void settle(std::chrono::milliseconds bound) {
        io_.restart();
        io_.run_for(bound);
        if (io_.stopped()) return;
        beast::error_code ignored;
        socket_.cancel(ignored);
        io_.restart();
        io_.run();
    }

    asio::io_context io_;
    tcp::socket socket_{io_};
    beast::flat_buffer buffer_;
};

// A request as written on the wire.
std::string post(const std::string& target, const std::string& body, const std::string& extra = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// The face on a free port, served on a thread of its own. By default the
// handler answers at once with what it got; a test may hold its callers.
class FaceTest : public ::testing::Test {
protected:
    enum class Mode { kEcho, kHold, kThrow, kBig };

    explicit FaceTest(FaceBounds bounds = kBounds)
        : face_([this](CallerRequest request, Caller caller) { handle(std::move(request), std::move(caller)); },
                [this](const std::string& line) { tell(line); }, bounds) {}

    void SetUp() override {
        port_ = face_.bind(0);
        ASSERT_TRUE(port_);
        serving_ = std::thread([this] { face_.serve(); });
    }
    void TearDown() override {
        face_.stop();
        serving_.join();
        std::lock_guard lock(mutex_);
        held_.clear();
    }

    int port() const { return *port_; }
    void setMode(Mode mode) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
    }

    std::vector<CallerRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines, once there are `count` of them (at most 5 s).
    std::vector<std::string> linesOnce(std::size_t count) {
        for (int i = 0; i < 250 && lines().size() < count; ++i) std::this_thread::sleep_for(20ms);
        return lines();
    }
    // Whether each request's caller had gone when it was handed on, in order.
    std::vector<bool> goneWhenHanded() {
        std::lock_guard lock(mutex_);
        return goneWhenHanded_;
    }
    // The callers held so far, once there are `count` of them (at most 5 s).
    std::vector<Caller> held(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return held_.size() >= count; });
        return held_;
    }
    std::size_t departures() {
        std::lock_guard lock(mutex_);
        return departures_;
    }
    // Waits (at most 5 s) until `count` callers have been told gone.
    bool departed(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return departures_ >= count; });
    }

private:
    void handle(CallerRequest request, Caller caller) {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        goneWhenHanded_.push_back(caller.gone());
        changed_.notify_all();
        if (mode_ == Mode::kThrow) throw std::runtime_error("the handler failed");
        if (mode_ == Mode::kHold) {
            held_.push_back(caller);
            lock.unlock();
            // At once, here, when the caller has gone already.
            caller.whenGone([this] {
                std::lock_guard gone(mutex_);
                ++departures_;
                changed_.notify_all();
            });
            return;
        }
        lock.unlock();
        if (mode_ == Mode::kBig) return caller.answer({200, "text/plain", std::string(kBigReply, 'x'), false});
        std::string echoed = request.method + " " + std::string(request.path()) + (request.bodyTooLarge ? " (too large)" : "") + "\n" +
                             request.body;
        caller.answer({200, "text/plain", std::move(echoed), false});
    }
    void tell(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_ = Mode::kEcho;
    std::vector<CallerRequest> requests_;
    std::vector<bool> goneWhenHanded_;
    std::vector<std::string> lines_;
    std::size_t departures_ = 0;
    CallerFace face_;
    std::optional<int> port_;
    std::thread serving_;
    std::vector<Caller> held_;  // let go before the face goes
};

TEST_F(FaceTest, ManyRequestsOnOneConnectionReachTheHandlerWholeAndAreAnsweredInOrder) {
    struct Case {
        std::string name;
        std::string wire;
        std::string echoed;  // the reply's body
    };
    const std::vector<Case> cases = {
        {"a GET with a query", get("/v1/models?x=1"), "GET /v1/models\n"},
        {"a percent-encoded path, as it came", get("/v1/models/llama%203.2"), "GET /v1/models/llama%203.2\n"},
        {"a POST with its length", post("/v1/chat/completions", "{\"a\":1}"), "POST /v1/chat/completions\n{\"a\":1}"},
        {"a chunked body", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         "POST /x\nabcde"},
        {"an empty POST", post("/v1/chat/completions", ""), "POST /v1/chat/completions\n"},
    };
    TestCaller caller(port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caller.send(c.wire);
        const auto reply = caller.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result_int(), 200);
        EXPECT_EQ((*reply)[http::field::content_type], "text/plain");
        EXPECT_EQ(reply->body(), c.echoed);
        EXPECT_TRUE(reply->keep_alive());
    }
    // A HEAD has its length and no body, on the same connection.
    caller.send("HEAD /health HTTP/1.1\r\nHost: h\r\n\r\n");
    const auto head = caller.receive(true);
    ASSERT_TRUE(head);
    EXPECT_EQ((*head)[http::field::content_length], "13");
    caller.send(get("/last"));
    ASSERT_TRUE(caller.receive());
    EXPECT_EQ(requests().size(), cases.size() + 2);

    // Headers keep their order and spelling and are found in any case.
    const CallerRequest first = requests().front();
    ASSERT_NE(first.header("host"), nullptr);
    EXPECT_EQ(*first.header("HOST"), "127.0.0.1");
    EXPECT_EQ(first.headers.front().first, "Host");
    EXPECT_EQ(first.header("Origin"), nullptr);
}

TEST_F(FaceTest, ACallerThatAsksToCloseIsAnsweredAndClosed) {
    for (const std::string& wire : {get("/a", "Connection: close\r\n"), std::string("GET /a HTTP/1.0\r\n\r\n")}) {
        SCOPED_TRACE(wire);
        TestCaller caller(port());
        caller.send(wire);
        const auto bytes = caller.rest();
        ASSERT_TRUE(bytes) << "the connection stayed open";
        EXPECT_NE(bytes->find("GET /a\n"), std::string::npos) << *bytes;
    }
}

TEST_F(FaceTest, ABodyOverTheBoundIsReadToItsEndDroppedAndMarkedAndTheConnectionServesOn) {
    struct Case {
        std::string name;
        std::string wire;
        bool tooLarge;
    };
    const std::string atBound(kBounds.maxBodyBytes, 'a');
    const std::string overBound(kBounds.maxBodyBytes + 1, 'b');
    const std::string chunkedOver = "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + atBound + "\r\n1\r\nz\r\n0\r\n\r\n";
    const std::vector<Case> cases = {
        {"at the bound", post("/c", atBound), false},
        {"one byte over", post("/c", overBound), true},
        {"chunked, one byte over", chunkedOver, true},
        {"ten times the bound", post("/c", std::string(10 * kBounds.maxBodyBytes, 'c')), true},
    };
    TestCaller caller(port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caller.send(c.wire);
        const auto reply = caller.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body(), c.tooLarge ? "POST /c (too large)\n" : "POST /c\n" + atBound);
        ASSERT_FALSE(requests().empty());
        EXPECT_EQ(requests().back().bodyTooLarge, c.tooLarge);
    }
    // A caller that waits to be told to go on first hears so, then its reply.
    caller.send("POST /c HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    const auto goOn = caller.receive();
    ASSERT_TRUE(goOn);
    EXPECT_EQ(goOn->result_int(), 100);
    caller.send("ok");
    const auto reply = caller.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body(), "POST /c\nok");
}

TEST_F(FaceTest, AnAnswerComesWhenTheHandlerHasItFromAnyThreadAndOnlyTheFirstCounts) {
    setMode(Mode::kHold);
    TestCaller first(port());
    TestCaller second(port());
    first.send(get("/first"));
    second.send(get("/second"));
    const std::vector<Caller> callers = held(2);
    ASSERT_EQ(callers.size(), 2u);
    std::thread later([&] {
        std::this_thread::sleep_for(100ms);
        for (const Caller& caller : callers) {
            caller.answer({201, "application/json", "{}", false});
            caller.answer({500, "", "twice", false});
        }
    });
    for (TestCaller* caller : {&first, &second}) {
        const auto reply = caller->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result_int(), 201);
        EXPECT_EQ(reply->body(), "{}");
    }
    later.join();
    // Still kept: the next request is served.
    setMode(Mode::kEcho);
    first.send(get("/again"));
    const auto again = first.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body(), "GET /again\n");
    EXPECT_EQ(departures(), 0u);
}

// Whatever the caller sends after its request, more than a socket buffer
// among it: the face reads on (keeping a next request's worth) and sees the
// end all the same.
TEST_F(FaceTest, ACallerThatHangsUpWhileItWaitsIsToldGoneAndOneThatOnlyHalfClosesIsAnswered) {
    setMode(Mode::kHold);
    struct Case {
        std::string name;
        void (TestCaller::*leave)();
        bool gone;
        std::string after = "";  // sent once the request is in
    };
    const std::string more(70000, 'z');
    const std::vector<Case> cases = {
        {"closed", &TestCaller::close, true},
        {"reset", &TestCaller::reset, true},
        {"half-closed", &TestCaller::halfClose, false},
        {"closed after 70,000 bytes more", &TestCaller::close, true, more},
        {"half-closed after 70,000 bytes more", &TestCaller::halfClose, false, more},
    };
    std::size_t expectedGone = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        TestCaller caller(port());
        caller.send(post("/v1/chat/completions", "{}"));
        const std::vector<Caller> callers = held(i + 1);
        ASSERT_EQ(callers.size(), i + 1);
        const Caller& waiting = callers.back();
        if (!c.after.empty()) caller.send(c.after);
        (caller.*c.leave)();
        if (c.gone) {
            ++expectedGone;
            EXPECT_TRUE(departed(expectedGone)) << "the handler was not told";
            EXPECT_TRUE(waiting.gone());
            // Asked once it has gone, it is told at once.
            bool told = false;
            waiting.whenGone([&] { told = true; });
            EXPECT_TRUE(told);
            waiting.answer({200, "text/plain", "nobody hears this", false});
            continue;
        }
        // Long enough for the face to have looked at its socket a few times.
        std::this_thread::sleep_for(600ms);
        EXPECT_FALSE(waiting.gone());
        waiting.answer({200, "text/plain", "still here", false});
        const auto bytes = caller.rest();
        ASSERT_TRUE(bytes) << "the connection stayed open after the answer";
        EXPECT_EQ(bytes->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *bytes;
        EXPECT_EQ(bytes->substr(bytes->size() - 10), "still here");
    }
    EXPECT_EQ(departures(), expectedGone);
    EXPECT_TRUE(lines().empty());
}

TEST_F(FaceTest, ACutOffAnswerBreaksOffAfterItsHead) {
    setMode(Mode::kHold);
    TestCaller caller(port());
    caller.send(post("/v1/chat/completions", "{}"));
    const std::vector<Caller> callers = held(1);
    ASSERT_EQ(callers.size(), 1u);
    callers.front().answer({502, "application/json", "", true});
    const auto bytes = caller.rest();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << *bytes;
    EXPECT_NE(bytes->find("Content-Length: 1\r\n"), std::string::npos) << *bytes;
    EXPECT_EQ(bytes->substr(bytes->size() - 4), "\r\n\r\n") << "a body came";
}

// The tests of one bound: that one short, the others generous.
class ArrivalBoundTest : public FaceTest {
protected:
    ArrivalBoundTest() : FaceTest({1000ms, 1000ms, 1000, 30s, 300}) {}
};
class ReplyStallTest : public FaceTest {
protected:
    ReplyStallTest() : FaceTest({30s, 30s, 1000, 500ms, 300}) {}
};
class ConnectionCapTest : public FaceTest {
protected:
    ConnectionCapTest() : FaceTest({30s, 30s, 1000, 30s, 3}) {}
};

TEST_F(ArrivalBoundTest, ARequestSlowerThanItsBoundIsClosedWithALineAndAnIdleConnectionSilently) {
    const std::string late = "a caller did not send its request within 1 s; its connection was closed";
    struct Case {
        std::string name;
        std::string sent;  // then nothing more
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"half a request line", "POST /v1/chat/comp", {late}},
        {"headers without their end", "POST /x HTTP/1.1\r\nHost: h\r\n", {late}},
        {"half its body", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n12345", {late}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = lines().size();
        TestCaller caller(port());
        if (!c.sent.empty()) caller.send(c.sent);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(caller.rest(5s)) << "still open";
        EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
        const std::vector<std::string> all = lines();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.lines);
    }
    EXPECT_TRUE(requests().empty());

    // A kept connection with no next request is closed too, silently.
    TestCaller kept(port());
    kept.send(get("/once"));
    ASSERT_TRUE(kept.receive());
    EXPECT_TRUE(kept.rest(5s));
    EXPECT_EQ(lines().size(), 3u);
}

TEST_F(FaceTest, ABodyThatBreaksOffIsToldAndNeverHandedOnAndAMalformedRequestIs400) {
    TestCaller broken(port());
    broken.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n12345");
    broken.close();
    TestCaller malformed(port());
    malformed.send("NOT HTTP AT ALL\r\n\r\n");
    const auto bytes = malformed.rest();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << *bytes;
    for (int i = 0; i < 100 && lines().empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(lines(), std::vector<std::string>{"the request could not be read: the caller broke off its body"});
    EXPECT_TRUE(requests().empty());
}

TEST_F(FaceTest, AHandlerThatThrowsGivesA500AndALineAndTheFaceServesOn) {
    setMode(Mode::kThrow);
    TestCaller caller(port());
    caller.send(get("/boom"));
    const auto reply = caller.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result_int(), 500);
    EXPECT_EQ(lines(), std::vector<std::string>{"the request could not be handled: the handler failed"});
    setMode(Mode::kEcho);
    caller.send(get("/after"));
    ASSERT_TRUE(caller.receive());
}

#ifdef __linux__
// The request and the end of the stream in one segment: a hang-up is told
// before the request is handed on (nothing goes upstream for it); a
// half-close is answered.
TEST_F(FaceTest, ACloseThatComesWithTheRequestIsToldBeforeItIsHandedOn) {
    setMode(Mode::kHold);
    TestCaller leaving(port());
    leaving.cork();
    leaving.send(post("/v1/chat/completions", "{}"));
    leaving.close();
    ASSERT_EQ(held(1).size(), 1u);
    EXPECT_EQ(goneWhenHanded(), std::vector<bool>{true});

    TestCaller halfClosing(port());
    halfClosing.cork();
    halfClosing.send(post("/v1/chat/completions", "{}"));
    halfClosing.halfClose();
    const std::vector<Caller> callers = held(2);
    ASSERT_EQ(callers.size(), 2u);
    EXPECT_EQ(goneWhenHanded(), (std::vector<bool>{true, false}));
    callers.back().answer({200, "text/plain", "answered", false});
    const auto bytes = halfClosing.rest();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(bytes->size() - 8), "answered");
}
#endif

TEST_F(ReplyStallTest, AReplyTheCallerDoesNotReadClosesItsConnectionWithALineAndOneItReadsComesWhole) {
    setMode(Mode::kBig);
    TestCaller stalled(port());
    stalled.send(get("/big"));
    EXPECT_EQ(linesOnce(1), std::vector<std::string>{"a caller did not read its answer for 500 ms; its connection was closed"});
    // The bound is on a stall, not on the whole: a caller that reads gets all of it.
    TestCaller reading(port());
    reading.send(get("/big"));
    const auto reply = reading.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body().size(), kBigReply);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(ConnectionCapTest, ACallerPastTheCapIsAnswered503AndClosedWithOneLineAndServedOnceThereIsRoom) {
    std::vector<std::unique_ptr<TestCaller>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<TestCaller>(port()));
    // Each is accepted before the next one comes: the first three hold the room.
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 2; ++i) {
        TestCaller turned(port());
        turned.send(get("/v1/models"));
        const auto bytes = turned.rest();
        ASSERT_TRUE(bytes) << "the connection stayed open";
        EXPECT_EQ(bytes->rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << *bytes;
        EXPECT_NE(bytes->find(CallerFace::kBusy.body), std::string::npos) << *bytes;
    }
    EXPECT_EQ(lines(), std::vector<std::string>{"a caller was turned away: the relay holds 3 connections, the most it takes at once"});
    EXPECT_TRUE(requests().empty());

    idle.front()->close();
    std::optional<Response> served;
    for (int tries = 0; tries < 50 && !served; ++tries) {
        TestCaller caller(port());
        caller.send(get("/room"));
        served = caller.receive();
        if (served && served->result_int() == 503) served.reset();
        if (!served) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(served) << "never served once one had left";
    EXPECT_EQ(served->body(), "GET /room\n");
}

TEST(CallerFaceTest, CallersThatConnectBeforeItServesWaitInTheBacklogAndAreAllServed) {
    CallerFace face([](CallerRequest request, Caller caller) { caller.answer({200, "text/plain", std::string(request.path()), false}); },
                    [](const std::string&) {});
    const auto port = face.bind(0);
    ASSERT_TRUE(port);
    // Far more than a backlog of 5 would hold.
    constexpr int kCallers = 64;
    std::vector<std::unique_ptr<TestCaller>> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(std::make_unique<TestCaller>(*port));
        callers.back()->send(get("/" + std::to_string(i)));
    }
    std::thread serving([&] { face.serve(); });
    for (int i = 0; i < kCallers; ++i) {
        const auto reply = callers[i]->receive();
        ASSERT_TRUE(reply) << "caller " << i;
        EXPECT_EQ(reply->body(), "/" + std::to_string(i));
    }
    face.stop();
    serving.join();

    // The port it holds is not given to another.
    CallerFace second([](CallerRequest, Caller) {}, [](const std::string&) {});
    EXPECT_FALSE(second.bind(*port));
}

}  // namespace
}  // namespace relay
