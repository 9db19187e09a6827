// The host's HTTP service against every fault the test server can show: each
// request ends in exactly one callback within the timeout, with status 0 and
// an empty body when no whole answer came, and the answer as sent otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "callback_log.h"
#include "completion_server.h"
#include "common/http/http_service.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

// Faults that leave no whole answer; the rest deliver what the server sent.
bool endsWithoutAnswer(Reply::Fault fault) {
    switch (fault) {
        case Reply::Fault::kRefuse:
        case Reply::Fault::kNeverAnswer:
        case Reply::Fault::kLongDelay:
        case Reply::Fault::kCloseMidBody:
            return true;
        default:
            return false;
    }
}

class HttpFaultTest : public ::testing::TestWithParam<Reply::Fault> {};

TEST_P(HttpFaultTest, EachRequestEndsInOneCallback) {
    const Reply::Fault fault = GetParam();
    const Reply reply = Reply::withFault(fault);
    CompletionServer server;
    server.start();
    server.queue(reply);

    CallbackLog log;
    common::HttpOptions options;
    // Stalls end at the timeout; answers, even 10 MB ones, come well within it.
    options.timeout = endsWithoutAnswer(fault) ? 1s : 30s;
    options.diagnostics = [](const std::string&) {};
    auto service = common::makeHttpService(options);
    service->send(completionRequest(server.url(), "{}"), log.callback());

    ASSERT_TRUE(log.waitFor(1));
    ASSERT_TRUE(waitUntilIdle(*service));
    const auto results = log.results();
    ASSERT_EQ(results.size(), 1u);
    if (endsWithoutAnswer(fault)) {
        EXPECT_EQ(results[0].status, 0);
        EXPECT_EQ(results[0].body, "");
    } else {
        EXPECT_EQ(results[0].status, reply.status);
        EXPECT_TRUE(results[0].body == reply.body) << "body of " << results[0].body.size() << " bytes";
    }

    // The service still works after the fault.
    service->send(completionRequest(server.url(), "{}"), log.callback());
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.results().at(1).status, 200);
}

std::string testNameOf(const ::testing::TestParamInfo<Reply::Fault>& fault) {
    std::string name = faultName(fault.param);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllFaults, HttpFaultTest, ::testing::ValuesIn(kAllFaults), testNameOf);

TEST(CompletionServerFaults, EveryFaultHasAName) {
    for (const Reply::Fault fault : kAllFaults) {
        const auto parsed = faultFromName(faultName(fault));
        ASSERT_TRUE(parsed.has_value()) << faultName(fault);
        EXPECT_EQ(*parsed, fault);
    }
    EXPECT_FALSE(faultFromName("no-such-fault").has_value());
}

}  // namespace
}  // namespace quiplark_test
