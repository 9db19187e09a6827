// A caller that hangs up while its completion waits upstream: the relay
// abandons the request, so the upstream stops working on it, and serves on.
// The upstream here is the completion test server, which tells when a client
// closes a connection it holds unanswered. A caller that only shuts down its
// writing (a half-close) is answered; one that hung up while its request
// waited for its turn is never sent upstream (the relay tests' upstream,
// which records what it gets).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "completion_server.h"
#include "tests/relay/plugin_request.h"
#include "tests/relay/relay_process.h"
#include "tests/upstream/test_upstream.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

// Sends the plugin's completion on a connection of its own and keeps it
// open; `corked`: the request is held back to go in one segment with the
// end of the stream the caller sends next.
int sendAndHold(int port, bool corked = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (corked) ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string& body = relay_fixture::kPluginBody;
    const std::string request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    return fd;
}

template <class Condition>
bool within(std::chrono::milliseconds bound, Condition condition) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Sends all of `bytes` on `fd`; false when the connection would not take them.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    for (ssize_t done; sent < bytes.size() && (done = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL)) > 0;)
        sent += static_cast<std::size_t>(done);
    return sent == bytes.size();
}

// Whatever it sent after its request: more than a socket buffer (70,000
// bytes) too, which the relay reads on past.
class RelayHangUpTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RelayHangUpTest, ACallerThatHangsUpHasItsRequestUpstreamAbandonedAndTheRelayServesOn) {
    CompletionServer upstream;
    upstream.start();
    upstream.queue(Reply::withFault(Reply::Fault::kNeverAnswer));
    RelayProcess relay({"--upstream", upstream.url()});
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    const std::size_t probes = upstream.requestCount();  // the start-up GET /v1/models

    const int caller = sendAndHold(relay.port());
    ASSERT_TRUE(upstream.waitForRequests(probes + 1, 20s));
    EXPECT_EQ(upstream.hangUps(), 0u);
    EXPECT_TRUE(sendAll(caller, std::string(GetParam(), 'z')));
    ::close(caller);
    EXPECT_TRUE(within(20s, [&] { return upstream.hangUps() == 1; })) << "the upstream still holds the request";
    const std::string line = "caller disconnected, its request to " + upstream.url() + " was aborted";
    EXPECT_TRUE(within(20s, [&] { return relay.err().find(line) != std::string::npos; })) << relay.err();

    httplib::Client client("127.0.0.1", relay.port());
    const auto next = client.Post("/v1/chat/completions", relay_fixture::kPluginBody, "application/json");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(upstream.requestCount(), probes + 2);
}

INSTANTIATE_TEST_SUITE_P(AfterItsRequest, RelayHangUpTest, ::testing::Values(std::size_t{0}, std::size_t{70000}),
                         [](const auto& test) { return test.param == 0 ? std::string("Nothing") : "Bytes" + std::to_string(test.param); });

// All the relay writes back on `fd` until it closes the connection (or 30 s pass).
std::string readToEnd(int fd) {
    timeval bound{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    return answer;
}

TEST(RelayCallerTest, ACallerThatHalfClosesAfterItsRequestIsAnswered) {
    TestUpstream upstream;
    // Long enough for the relay to look at the caller's connection a few times while it waits.
    upstream.setAnswerDelay(1s);
    RelayProcess relay({"--upstream", upstream.url(), "--model", "llama3.2", "--temperature-scale", "0.02"});
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    const int caller = sendAndHold(relay.port());
    ASSERT_EQ(::shutdown(caller, SHUT_WR), 0);  // as `nc -N` does
    const std::string answer = readToEnd(caller);
    ::close(caller);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer << relay.err();
    EXPECT_NE(answer.find(kUpstreamReply), std::string::npos) << answer;
    EXPECT_EQ(relay.err().find("caller disconnected"), std::string::npos) << relay.err();
}

TEST(RelayCallerTest, ACallerThatHangsUpWhileItsRequestWaitsItsTurnIsNeverSentUpstream) {
    TestUpstream upstream;
    upstream.setAnswerDelay(1500ms);
    RelayProcess relay({"--upstream", upstream.url(), "--model", "llama3.2", "--temperature-scale", "0.02", "--latest-only"});
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    const std::size_t probes = upstream.requestCount();
    const auto completions = [&] { return upstream.requestCount() - probes; };

    // The first holds the one turn upstream; the second waits for it and hangs up meanwhile.
    const int first = sendAndHold(relay.port());
    ASSERT_TRUE(within(10s, [&] { return completions() == 1; }));
    const int second = sendAndHold(relay.port());
    std::this_thread::sleep_for(300ms);
    ::close(second);
    EXPECT_EQ(readToEnd(first).rfind("HTTP/1.1 200", 0), 0u);
    ::close(first);
    const std::string line = "caller disconnected before its request went to " + upstream.url() + ", so it was not sent";
    EXPECT_TRUE(within(10s, [&] { return relay.err().find(line) != std::string::npos; })) << relay.err();
    EXPECT_EQ(completions(), 1u);

    httplib::Client client("127.0.0.1", relay.port());
    client.set_read_timeout(30, 0);
    const auto next = client.Post("/v1/chat/completions", relay_fixture::kPluginBody, "application/json");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(completions(), 2u);
}

// The request and the close in one segment: nothing goes upstream for it.
TEST(RelayCallerTest, ACloseThatComesWithTheRequestMeansItIsNeverSentUpstream) {
    TestUpstream upstream;
    RelayProcess relay({"--upstream", upstream.url(), "--model", "llama3.2", "--temperature-scale", "0.02"});
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    const std::size_t probes = upstream.requestCount();
    ::close(sendAndHold(relay.port(), true));
    const std::string line = "caller disconnected before its request went to " + upstream.url() + ", so it was not sent";
    EXPECT_TRUE(within(10s, [&] { return relay.err().find(line) != std::string::npos; })) << relay.err();
    EXPECT_EQ(upstream.requestCount(), probes);

    // One that only half-closes with its request is answered.
    const int halfClosing = sendAndHold(relay.port(), true);
    ASSERT_EQ(::shutdown(halfClosing, SHUT_WR), 0);
    const std::string answer = readToEnd(halfClosing);
    ::close(halfClosing);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer << relay.err();
    EXPECT_EQ(upstream.requestCount(), probes + 1);
}

// An interim status as the whole answer (a 101 Switching Protocols nobody
// asked for, then the connection closed, which the HTTP client takes for
// the end of the answer) is not passed on as the answer.
TEST(RelayCallerTest, AnUpstreamsInterimStatusIsNeverPassedOnAsTheAnswer) {
    CompletionServer upstream;
    upstream.start();
    Reply switching = Reply::raw(R"({"choices": []})", 101);
    switching.fault = Reply::Fault::kNoLength;
    upstream.queue(switching);
    RelayProcess relay({"--upstream", upstream.url(), "--no-trouble-lines"});
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    httplib::Client client("127.0.0.1", relay.port());
    client.set_read_timeout(30, 0);
    const auto answer = client.Post("/v1/chat/completions", relay_fixture::kPluginBody, "application/json");
    ASSERT_TRUE(answer) << relay.err();
    EXPECT_EQ(answer->status, 502) << answer->body;
    EXPECT_NE(answer->body.find("answered with status 101, which is not a final answer"), std::string::npos) << answer->body;
}

}  // namespace
}  // namespace quiplark_test
