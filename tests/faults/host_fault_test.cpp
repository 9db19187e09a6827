// The stand-in host and the plugin against every fault of the completion test
// server, in process: the host keeps running, its game loop keeps running
// frames, the history stays intact, and every request ends in exactly one
// delivery or exactly one console line, within the HTTP timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "completion_server.h"
#include "fault_cases.h"
#include "stored_form.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

// Requests sent into each fault at once; the 10 MB reply comes once.
std::size_t requestsFor(const FaultCase& faultCase) { return faultCase.fault == Reply::Fault::kHugeBody ? 1 : 3; }

struct Outcomes {
    std::size_t failures = 0;    // console lines with the library's message
    std::size_t deliveries = 0;  // "message ..." lines
    std::size_t botLines = 0;    // chat lines under the bot's name
};

Outcomes outcomesOf(HostedPlugin& hosted, const std::string& botName) {
    Outcomes outcomes;
    for (const std::string& line : hosted.console()) {
        outcomes.failures += isFailureLine(line) ? 1 : 0;
        outcomes.deliveries += line.rfind("message ", 0) == 0 ? 1 : 0;
    }
    for (const auto& [sender, text] : hosted.chat()) outcomes.botLines += sender == botName ? 1 : 0;
    return outcomes;
}

std::string contentOf(const Reply& reply) {
    return nlohmann::json::parse(reply.body)["choices"][0]["message"]["content"].get<std::string>();
}

class HostFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        server_.start();
        common::HttpOptions http;
        http.timeout = GetParam().timeout;
        http.diagnostics = [](const std::string&) {};
        hosted_ = std::make_unique<HostedPlugin>(common::makeHttpService(http), server_.url());
        hosted_->runLine("match_start Ada Zephyr");
    }

    std::string botName() {
        std::string name;
        hosted_->onGameThread([&] { name = hosted_->plugin().botName; });
        return name;
    }

    CompletionServer server_;
    std::unique_ptr<HostedPlugin> hosted_;
};

TEST_P(HostFaultTest, EveryRequestEndsOnceAndTheHostGoesOn) {
    const FaultCase& faultCase = GetParam();
    const Reply reply = Reply::withFault(faultCase.fault);
    const std::size_t requests = requestsFor(faultCase);
    for (std::size_t i = 0; i < requests; ++i) server_.queue(reply);
    standin::Host& host = hosted_->host();
    const std::uint64_t framesAtStart = host.loop().frames();

    for (std::size_t i = 0; i < requests; ++i) hosted_->runLine("SendMessage hello number " + std::to_string(i));
    ASSERT_TRUE(server_.waitForRequests(requests, 20s));
    if (faultCase.stalls) {
        // The game thread runs on while every request hangs.
        hosted_->waitFrames(10);
        EXPECT_EQ(host.http().inFlight(), requests);
    }
    ASSERT_TRUE(host.waitIdle(faultCase.timeout + 30s)) << "requests still open after the timeout";
    hosted_->waitFrames(3);  // returns only while the game loop runs
    EXPECT_GT(host.loop().frames(), framesAtStart);

    const Outcomes outcomes = outcomesOf(*hosted_, botName());
    EXPECT_EQ(outcomes.failures + outcomes.deliveries, requests);
    EXPECT_EQ(outcomes.deliveries, faultCase.delivered ? requests : 0u);
    EXPECT_EQ(outcomes.botLines, outcomes.deliveries);

    const std::string history = hosted_->value("message_json_string");
    ASSERT_TRUE(isStoredHistory(history)) << history.substr(0, 400);
    const nlohmann::json last = nlohmann::json::parse(history).back();
    if (faultCase.delivered) {
        EXPECT_EQ(last["role"], "assistant");
        EXPECT_TRUE(last["content"] == contentOf(reply));
    } else {
        // The player's last line, as SendMessage recorded it.
        const std::string said = "hello number " + std::to_string(requests - 1);
        EXPECT_EQ(last["role"], "user");
        const std::string content = last["content"].get<std::string>();
        EXPECT_EQ(content.substr(content.size() - std::min(content.size(), said.size())), said) << content;
    }

    // The next reply, a good one, arrives as if nothing had happened.
    hosted_->clearOutput();
    server_.queue(Reply::ok("Still here."));
    hosted_->runLine("SendMessage are you there");
    ASSERT_TRUE(host.waitIdle(30s));
    const auto chat = hosted_->chat();
    EXPECT_NE(std::find(chat.begin(), chat.end(), std::make_pair(botName(), std::string("Still here."))), chat.end());
}

INSTANTIATE_TEST_SUITE_P(AllFaults, HostFaultTest, ::testing::ValuesIn(kFaultCases), caseName);

TEST(FaultTable, CoversEveryFaultOfTheServer) {
    for (const Reply::Fault fault : kAllFaults) {
        const auto found = std::find_if(std::begin(kFaultCases), std::end(kFaultCases),
                                        [&](const FaultCase& faultCase) { return faultCase.fault == fault; });
        EXPECT_NE(found, std::end(kFaultCases)) << faultName(fault);
    }
}

}  // namespace
}  // namespace quiplark_test
