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

// A bound on silence that a busy machine never reaches by chance; the cases
// of silence give theirs a short one of its own.
constexpr auto kGenerousSilence = 30s;

common::HttpOptions quietOptions(std::chrono::milliseconds silence = kGenerousSilence) {
    common::HttpOptions options;
    options.silenceTimeout = silence;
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
    struct Case {
        std::string name;
        std::string url;
        std::string model;
        HttpFailure failure;
        std::chrono::milliseconds silence;  // the bound under test is short, any other generous
    };
    const std::vector<Case> cases = {
        {"refused", closed, "llama3.2", HttpFailure::kUnreachable, kGenerousSilence},
        {"silent before its answer", upstream.url(), "slow", HttpFailure::kTimedOut, 300ms},
        // The same bound holds before the answer: it must let a busy machine's upstream begin it.
        {"stalled after it began", upstream.url(), "stall", HttpFailure::kBrokenOff, 3s},
        {"cut mid-body", upstream.url(), "cut", HttpFailure::kBrokenOff, kGenerousSilence},
        {"over the bound", upstream.url(), "big", HttpFailure::kTooLarge, kGenerousSilence},
    };
    for (const Case& c : cases) {
        common::HttpOptions options = quietOptions(c.silence);
        options.maxBodyBytes = 1024 * 1024;
        auto service = common::makeHttpService(options);
        const auto answer = exchange(*service, c.url + "/v1/chat/completions", "POST", completionFor(c.model));
        EXPECT_EQ(answer.failure, c.failure) << c.name << ": " << answer.reason;
        EXPECT_EQ(answer.status, 0) << c.name;
        EXPECT_TRUE(answer.body.empty()) << c.name;
    }
    EXPECT_EQ(exchange(*common::makeHttpService(quietOptions()), closed + "/v1/models", "GET", "").reason, "ECONNREFUSED");
}

}  // namespace
