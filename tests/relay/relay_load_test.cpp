// quiplark-relay under load: many callers at once to a slow upstream, and
// many completions in a row. Counts and memory only; the time they take is
// the benchmark's (bench/relay_bench.cpp).
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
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

TEST(RelayLoad, TwoHundredCallersAtOnceToASlowUpstreamEachGetExactlyOneAnswer) {
    TestUpstream upstream(kKey);
    upstream.setAnswerDelay(200ms);
    RelayProcess relay(pluginFlags(upstream), kKey);
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();

    constexpr int kCallers = 200;
    const std::size_t probed = upstream.requestCount();  // the relay's own GET /v1/models at start
    std::vector<int> statuses(kCallers, -1);
    std::vector<std::string> errors(kCallers);
    std::vector<std::thread> callers;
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

}  // namespace
}  // namespace quiplark_test
