// The completion test server seen from a plain socket: replies in queue
// order on one kept-alive connection, Expect: 100-continue, malformed
// requests, other paths, and stop() while answers are held.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "completion_server.h"
#include "sockets.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

// A blocking client connection to 127.0.0.1:port with a receive timeout, so
// a broken server fails the test instead of hanging it.
class RawConnection {
public:
    explicit RawConnection(int port) : socket_(sockets::connectToLoopback(port, 10s)) {}
    ~RawConnection() {
        if (connected()) sockets::closeSocket(socket_);
    }
    // Each object owns its socket and closes it in the destructor, so a copy would close the same
    // socket twice.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return socket_ != sockets::kNoSocket; }

    void write(const std::string& data) {
        // The data must go out in a single send; a partial one counts as a failure. ASSERT_EQ
        // returns only from this helper, so the calling test runs on after a failure.
        ASSERT_EQ(sockets::sendSome(socket_, data.data(), data.size()), static_cast<long>(data.size()));
    }

    // Reads until `text` has arrived (true) or the stream ends or stalls.
    bool readUntil(const std::string& text) {
        // The search covers all bytes received so far, so a text split over two reads is found,
        // and one that has already arrived returns true without another read.
        while (received_.find(text) == std::string::npos) {
            if (!readSome()) return false;
        }
        return true;
    }

    // Everything up to the end of the stream.
    std::string readToEnd() {
        while (readSome()) {
        }
        // This includes bytes that earlier readUntil calls took in, not just those read here.
        return received_;
    }

    const std::string& received() const { return received_; }

private:
    bool readSome() {
        char chunk[4096];
        const long got = sockets::receiveSome(socket_, chunk, sizeof chunk);
        // The end of the stream, an error and the receive timeout all end reading the same way;
        // callers can't tell them apart.
        if (got <= 0) return false;
        received_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    sockets::Socket socket_;
    std::string received_;
};

// extraHeaders goes in just before the blank line that ends the head, so each header in it must
// bring its own "\r\n".
std::string post(const std::string& path, const std::string& body, const std::string& extraHeaders = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extraHeaders + "\r\n" + body;
}

class CompletionServerTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    CompletionServer server;
};

TEST_F(CompletionServerTest, QueuedRepliesAnswerInOrderThenTheDefault) {
    server.queue(Reply::raw("first", 200, "text/plain"));
    server.queue(Reply::raw("second", 503, "text/plain"));
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected());
    // All three requests are sent before any reply is read, so the server has to keep the later
    // ones and answer them in order. Two replies are queued, which leaves the default for "c".
    for (const char* body : {"a", "b", "c"}) connection.write(post(CompletionServer::kCompletionsPath, body));

    const std::string defaultBody = CompletionServer::replyBody(CompletionServer::kDefaultContent);
    // The default reply comes last, so once its body is here the two queued ones have arrived as
    // well.
    ASSERT_TRUE(connection.readUntil(defaultBody));
    const std::string& wire = connection.received();
    EXPECT_EQ(wire.find("HTTP/1.1 200 OK"), 0u);
    EXPECT_LT(wire.find("first"), wire.find("HTTP/1.1 503"));
    EXPECT_LT(wire.find("second"), wire.find(defaultBody));
    EXPECT_EQ(server.bodies(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(CompletionServerTest, ExpectContinueIsAnsweredBeforeTheBody) {
    RawConnection connection(server.port());
    const std::string body = "{\"large\":true}";
    connection.write("POST /v1/chat/completions HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nExpect: 100-continue\r\n\r\n");
    // The body is held back until the interim answer arrives; a server that waited for the body
    // first would run into the receive timeout here.
    ASSERT_TRUE(connection.readUntil("HTTP/1.1 100 Continue\r\n\r\n"));
    connection.write(body);
    ASSERT_TRUE(connection.readUntil(CompletionServer::kDefaultContent));
    EXPECT_EQ(server.bodies(), std::vector<std::string>{body});
}

TEST_F(CompletionServerTest, OtherPathsAndMethodsGet404AndKeepTheQueue) {
    server.queue(Reply::raw("queued", 200, "text/plain"));
    RawConnection connection(server.port());
    connection.write("GET /v1/chat/completions HTTP/1.1\r\n\r\n");
    connection.write(post("/v1/models", "{}"));
    // The query string doesn't count for the path match, so this third request is the one that
    // takes the queued reply.
    connection.write(post("/v1/chat/completions?x=1", "{}"));
    ASSERT_TRUE(connection.readUntil("queued"));
    const std::string& wire = connection.received();
    const auto firstNotFound = wire.find("HTTP/1.1 404");
    ASSERT_NE(firstNotFound, std::string::npos);
    // Searching from one past the first match finds a second 404, one for the wrong method and one
    // for the wrong path.
    EXPECT_NE(wire.find("HTTP/1.1 404", firstNotFound + 1), std::string::npos);
    // Requests answered with 404 are recorded too, so the third request has index 2, and its
    // target keeps the query.
    EXPECT_EQ(server.requests().at(2).target, "/v1/chat/completions?x=1");
}

TEST_F(CompletionServerTest, MalformedRequestsGet400AndAClose) {
    const char* kMalformed[] = {
        "NONSENSE\r\n\r\n",
        "POST /v1/chat/completions HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n",
        "POST /v1/chat/completions HTTP/1.1\r\nno colon here\r\n\r\n",
        "POST /v1/chat/completions HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    };
    // Each request needs a connection of its own because the server closes it after the 400; that
    // close is also what lets readToEnd return before the timeout.
    for (const char* request : kMalformed) {
        RawConnection connection(server.port());
        connection.write(request);
        EXPECT_EQ(connection.readToEnd().find("HTTP/1.1 400"), 0u) << request;
    }
    // Requests that can't be parsed are not counted, unlike those that get a 404.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CompletionServerTest, AReplyWithoutALengthEndsWithTheConnection) {
    Reply reply = Reply::raw("the whole body", 200, "text/plain");
    reply.fault = Reply::Fault::kNoLength;
    server.queue(reply);
    RawConnection connection(server.port());
    connection.write(post(CompletionServer::kCompletionsPath, "{}"));
    // Without a Content-Length only the close marks the end of the body, so the test must read to
    // the end of the stream.
    const std::string wire = connection.readToEnd();
    const auto headEnd = wire.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << wire;
    EXPECT_EQ(wire.find("Content-Length"), std::string::npos) << wire;
    EXPECT_NE(wire.find("Connection: close\r\n"), std::string::npos) << wire;
    // The 4 skips the "\r\n\r\n" itself, leaving exactly the body.
    EXPECT_EQ(wire.substr(headEnd + 4), "the whole body");
}

TEST(CompletionServerStop, EndsHeldAnswersAndLongDelays) {
    for (const bool hold : {true, false}) {
        CompletionServer server;
        server.start();
        if (hold) {
            server.holdAnswers();
        } else {
            Reply late = Reply::ok("late");
            // Ten minutes is far beyond the ten-second socket timeout, so the answer can't come
            // due by itself during the test.
            late.delay = 10min;
            server.queue(late);
        }
        RawConnection connection(server.port());
        connection.write(post(CompletionServer::kCompletionsPath, "{}"));
        // Waiting until the request has arrived makes sure that stop() meets an answer that is
        // really pending, not an idle connection.
        ASSERT_TRUE(server.waitForRequests(1, 10s));

        server.stop();
        EXPECT_FALSE(server.running());
        // The client sees the connection end without a single byte, not even a status line.
        EXPECT_EQ(connection.readToEnd(), "") << (hold ? "held" : "delayed");
        EXPECT_EQ(server.answersSent(), 0u);
    }
}

}  // namespace
}  // namespace quiplark_test
