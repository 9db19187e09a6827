// The HTTP service's whole answer (exchange()), as the relay uses it, against
// the relay tests' upstream: the content type, a GET, and why no answer came,
// told apart: unreachable, silent before the answer, broken off after it
// began, too large.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "common/http/http_service.h"
#include "tests/upstream/test_upstream.h"

namespace {

using namespace std::chrono_literals;
using common::HttpFailure;

const std::string kKey = "sk-test-exchange";

common::HttpAnswer exchange(common::HttpService& service, const std::string& url, const std::string& verb,
                            const std::string& body) {
    common::HttpRequest request;
    request.url = url;
    request.verb = verb;
    request.headers["Authorization"] = "Bearer " + kKey;
    request.body = body;
    auto answered = std::make_shared<std::promise<common::HttpAnswer>>();
    auto answer = answered->get_future();
    service.exchange(std::move(request), [answered](common::HttpAnswer reply) { answered->set_value(std::move(reply)); });
    return answer.get();
}

std::string completionFor(const std::string& model, bool stream = false) {
    return R"({"messages":[{"role":"user","content":"Hi"}],"model":")" + model + R"(","stream":)" + (stream ? "true" : "false") + "}";
}

common::HttpOptions quietOptions() {
    common::HttpOptions options;
    // Long enough for a busy machine's upstream to begin its 10 MB answer.
    options.silenceTimeout = 1500ms;
    options.diagnostics = [](const std::string&) {};
    return options;
}

TEST(HttpExchange, TheAnswerComesWithItsContentTypeForPostAndGet) {
    quiplark_test::TestUpstream upstream(kKey);
    auto service = common::makeHttpService(quietOptions());
    const auto streamed = exchange(*service, upstream.url() + "/v1/chat/completions", "POST", completionFor("llama3.2", true));
    EXPECT_EQ(streamed.failure, HttpFailure::kNone);
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(streamed.contentType, "text/event-stream");
    EXPECT_EQ(streamed.body, quiplark_test::kStreamFirst + quiplark_test::kStreamRest);

    const auto models = exchange(*service, upstream.url() + "/v1/models", "GET", "");
    EXPECT_EQ(models.status, 200);
    EXPECT_EQ(models.contentType, "application/json");
    EXPECT_EQ(upstream.requests().back().method, "GET");
    EXPECT_EQ(upstream.requests().back().text, "");
}

TEST(HttpExchange, WhyNoAnswerCameIsToldApart) {
    quiplark_test::TestUpstream upstream(kKey);
    quiplark_test::TestUpstream gone;
    const std::string closed = gone.url();
    gone.stop();
    common::HttpOptions small = quietOptions();
    small.maxBodyBytes = 1024 * 1024;
    auto service = common::makeHttpService(small);
    struct Case {
        std::string name;
        std::string url;
        std::string model;
        HttpFailure failure;
    };
    const std::vector<Case> cases = {
        {"refused", closed, "llama3.2", HttpFailure::kUnreachable},
        {"silent before its answer", upstream.url(), "slow", HttpFailure::kTimedOut},
        {"stalled after it began", upstream.url(), "stall", HttpFailure::kBrokenOff},
        {"cut mid-body", upstream.url(), "cut", HttpFailure::kBrokenOff},
        {"over the bound", upstream.url(), "big", HttpFailure::kTooLarge},
    };
    for (const Case& c : cases) {
        const auto answer = exchange(*service, c.url + "/v1/chat/completions", "POST", completionFor(c.model));
        EXPECT_EQ(answer.failure, c.failure) << c.name << ": " << answer.reason;
        EXPECT_EQ(answer.status, 0) << c.name;
        EXPECT_TRUE(answer.body.empty()) << c.name;
    }
    EXPECT_EQ(exchange(*service, closed + "/v1/models", "GET", "").reason, "ECONNREFUSED");
}

}  // namespace
