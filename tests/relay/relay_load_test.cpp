// quiplark-relay under load: many callers at once to a slow upstream, many
// completions in a row, and callers that trickle their requests a byte a
// second. Counts and memory only; the time they take is the benchmark's
// (bench/relay_bench.cpp).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "tests/relay/relay_process.h"
#include "tests/upstream/test_upstream.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

const std::string kKey = "sk-test-load-0b6f";
const std::string kBody = R"({"max_tokens":100,"messages":[{"content":"Your human opponent scored a goal!","role":"user"}],"model":"code-llama","seed":-1,"temperature":50})";

std::vector<std::string> pluginFlags(const TestUpstream& upstream) {
    return {"--upstream", upstream.url(), "--model", "llama3.2", "--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02"};
}

// How many of the relay's lines on standard error hold `piece`.
std::size_t errLines(const RelayProcess& relay, const std::string& piece) {
    std::size_t count = 0;
    for (const std::string& line : linesOf(relay.err())) count += line.find(piece) != std::string::npos;
    return count;
}

TEST(RelayLoad, TwoHundredCallersAtOnceToASlowUpstreamEachGetExactlyOneAnswer) {
    TestUpstream upstream(kKey);
    upstream.setAnswerDelay(200ms);
    RelayProcess relay(pluginFlags(upstream), kKey);
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();

    constexpr int kCallers = 200;
    const std::size_t probed = upstream.requestCount();  // the relay's own GET /v1/models at start
    std::vector<int> statuses(kCallers, -1);
    std::vector<std::string> errors(kCallers);
    std::vector<std::jthread> callers;  // joined however the test ends, so a failed one still stops its relay
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", relay.port());
            client.set_read_timeout(60, 0);
            client.set_tcp_nodelay(true);
            const auto result = client.Post("/v1/chat/completions", kBody, "application/json");
            statuses[i] = result ? result->status : 0;
            if (!result) errors[i] = httplib::to_string(result.error());
        });
    }
    for (auto& caller : callers) caller.join();
    for (int i = 0; i < kCallers; ++i) EXPECT_EQ(statuses[i], 200) << "caller " << i << ": " << errors[i];
    EXPECT_EQ(upstream.requestCount(), probed + kCallers);

    httplib::Client after("127.0.0.1", relay.port());
    const auto health = after.Get("/health");
    ASSERT_TRUE(health) << relay.err();
    EXPECT_EQ(health->status, 200);
    EXPECT_TRUE(relay.stop().exited);
}

TEST(RelayLoad, TenThousandCompletionsInARowLeaveTheRelaysMemoryFlat) {
    TestUpstream upstream(kKey);
    RelayProcess relay(pluginFlags(upstream), kKey);
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    httplib::Client client("127.0.0.1", relay.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);

    const auto complete = [&](int count) {
        int answered = 0;
        for (int i = 0; i < count; ++i) {
            const auto result = client.Post("/v1/chat/completions", kBody, "application/json");
            answered += (result && result->status == 200) ? 1 : 0;
        }
        return answered;
    };
    // The first thousand warm the relay up (threads, connections, the allocator's pools).
    ASSERT_EQ(complete(1000), 1000);
    const long warmKiB = residentKiB(relay.pid());
    ASSERT_EQ(complete(9000), 9000);
    const long finalKiB = residentKiB(relay.pid());
    ASSERT_GT(warmKiB, 0);
    std::printf("relay resident memory: %ld KiB after 1,000 completions, %ld KiB after 10,000\n", warmKiB, finalKiB);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory (quarantine, shadow): memory is measured in the plain build";
#endif
    EXPECT_LE(finalKiB, warmKiB + 2048) << "the relay grew by " << (finalKiB - warmKiB) << " KiB over 9,000 completions";
}

// A connection to the relay that sends its request a byte at a time.
struct Trickler {
    int fd = -1;
    std::string request;
    std::size_t sent = 0;
    bool closedByRelay = false;
};

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : (::close(fd), -1);
}

// One more byte, unless the relay has closed the connection (a read sees its end, or a send fails).
void trickle(Trickler& caller) {
    if (caller.closedByRelay) return;
    char byte;
    const ssize_t got = ::recv(caller.fd, &byte, 1, MSG_DONTWAIT);
    const bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    if (ended || ::send(caller.fd, caller.request.data() + caller.sent % caller.request.size(), 1, MSG_NOSIGNAL) != 1) {
        caller.closedByRelay = true;
        return;
    }
    ++caller.sent;
}

TEST(RelayLoad, ACallerIsServedWhile140OthersTrickleTheirRequestsAndEachTricklerIsCutOff) {
    TestUpstream upstream(kKey);
    RelayProcess relay(pluginFlags(upstream), kKey);
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    const std::size_t probed = upstream.requestCount();
    const std::string port = std::to_string(relay.port());
    const std::string headers = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n";
    // Half trickle their headers, half send the headers at once and trickle the body.
    constexpr int kTricklers = 140;
    std::vector<Trickler> tricklers(kTricklers);
    for (int i = 0; i < kTricklers; ++i) {
        Trickler& caller = tricklers[i];
        caller.fd = connectTo(relay.port());
        ASSERT_GE(caller.fd, 0) << "trickler " << i;
        caller.request = i % 2 ? kBody : headers + kBody;
        if (i % 2) {
            ASSERT_EQ(::send(caller.fd, headers.data(), headers.size(), MSG_NOSIGNAL), static_cast<ssize_t>(headers.size()));
        }
    }
    std::atomic<bool> served{false};
    std::jthread dripping([&] {
        // At most a minute: by then every trickler must have been cut off.
        const auto allCut = [&] { return std::all_of(tricklers.begin(), tricklers.end(), [](const Trickler& t) { return t.closedByRelay; }); };
        for (int second = 0; second < 60 && !(served && allCut()); ++second) {
            for (Trickler& caller : tricklers) trickle(caller);
            std::this_thread::sleep_for(1s);
        }
    });
    std::this_thread::sleep_for(2s);  // the tricklers hold every worker by now

    // The plugin's client waits 30 s for an answer.
    httplib::Client client("127.0.0.1", relay.port());
    client.set_read_timeout(30, 0);
    const auto result = client.Post("/v1/chat/completions", kBody, "application/json");
    served = true;
    dripping.join();
    ASSERT_TRUE(result) << httplib::to_string(result.error()) << "\n" << relay.err();
    EXPECT_EQ(result->status, 200);
    for (int i = 0; i < kTricklers; ++i) {
        EXPECT_TRUE(tricklers[i].closedByRelay) << "trickler " << i << " still holds its connection";
        // Never a whole request: the relay cut it off long before.
        EXPECT_LT(tricklers[i].sent, kBody.size()) << "trickler " << i;
        ::close(tricklers[i].fd);
    }
    EXPECT_EQ(upstream.requestCount(), probed + 1) << "a trickler's request went upstream";
    EXPECT_EQ(errLines(relay, "did not send its request within 10 s; its connection was closed"), kTricklers) << relay.err();
    EXPECT_TRUE(relay.stop().exited);
}

}  // namespace
}  // namespace quiplark_test
