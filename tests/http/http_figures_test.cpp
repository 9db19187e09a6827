// The answer-checking HTTP service against the completion test server: what it
// tallies for answers, failures and requests dropped unanswered, and the
// line the host prints from it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "callback_log.h"
#include "completion_server.h"
#include "common/http/http_service.h"
#include "standin/http/answer_checking_service.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

class HttpFiguresTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        common::HttpOptions options;
        options.diagnostics = [](const std::string&) {};
        service = std::make_unique<standin::AnswerCheckingService>(common::makeHttpService(options));
    }

    void send(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) service->send(completionRequest(server.url(), "{}"), log.callback());
    }

    CompletionServer server;
    CallbackLog log;  // outlives the service
    std::unique_ptr<standin::AnswerCheckingService> service;
};

// Only a completion is answered: an error page, an error body with status
// 200 and a refusal are failed, and each answer that is not a completion is
// one notice in the server's words.
TEST_F(HttpFiguresTest, CompletionsAreAnsweredAndErrorAnswersAndRefusalsFailed) {
    std::vector<std::string> notices;
    std::mutex noticesMutex;
    common::HttpOptions options;
    options.diagnostics = [](const std::string&) {};
    service = std::make_unique<standin::AnswerCheckingService>(common::makeHttpService(options),
                                                            [&](const std::string& line) {
                                                                std::lock_guard lock(noticesMutex);
                                                                notices.push_back(line);
                                                            });
    server.queue(Reply::ok("one"));
    server.queue(Reply::withFault(Reply::Fault::kHtml500));
    server.queue(Reply::withFault(Reply::Fault::kErrorBody200));
    // Last, and as the default: a client may retry a refused request on a new connection.
    server.setDefaultReply(Reply::withFault(Reply::Fault::kRefuse));
    // One at a time, so each takes the reply queued for it.
    for (int i = 0; i < 4; ++i) {
        send(1);
        ASSERT_TRUE(log.waitFor(static_cast<std::size_t>(i + 1)));
    }
    const standin::HttpFigures figures = service->figures();
    EXPECT_EQ(figures.sent, 4u);
    EXPECT_EQ(figures.answered, 1u);
    EXPECT_EQ(figures.failed, 3u);
    EXPECT_EQ(figures.inFlight, 0u);
    EXPECT_EQ(figures.answerMs.size(), 1u);
    EXPECT_TRUE(std::regex_match(standin::formatHttpFigures(figures),
                                 std::regex(R"(http: 4 requests, 1 answered, 3 failed, answer time median \d+ ms, max \d+ ms)")))
        << standin::formatHttpFigures(figures);
    // The refusal is told by the counting service, as a failure with no answer.
    std::lock_guard lock(noticesMutex);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].rfind("http: " + server.url() + "/v1/chat/completions: ", 0), 0u) << notices[2];
    EXPECT_EQ(notices[0].rfind("the completion server answered 500 instead of a reply: its answer: <", 0), 0u) << notices[0];
    EXPECT_EQ(notices[1], "the completion server answered 200 instead of a reply: The model is loading, try again later.");
}

TEST_F(HttpFiguresTest, RequestsCancelledUnansweredAreToldAsDropped) {
    server.holdAnswers();
    send(2);
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    service->cancelAll();
    server.releaseAnswers();
    const standin::HttpFigures figures = service->figures();
    EXPECT_EQ(figures.sent, 2u);
    EXPECT_EQ(figures.answered + figures.failed, 0u);
    EXPECT_EQ(standin::formatHttpFigures(figures), "http: 2 requests, 0 answered, 0 failed, 2 dropped, no answer to time");
}

// An inner service that answers each request at once with the next of its answers.
class ScriptedService : public common::HttpService {
public:
    explicit ScriptedService(std::vector<common::HttpAnswer> answers) : answers_(std::move(answers)) {}
    void send(common::HttpRequest, Callback) override {}
    RequestId exchange(common::HttpRequest, AnswerCallback callback) override {
        common::HttpAnswer answer = answers_.at(next_++);
        callback(std::move(answer));
        return next_;
    }
    std::size_t inFlight() const override { return 0; }
    void cancelAll() override {}

private:
    std::vector<common::HttpAnswer> answers_;
    std::size_t next_ = 0;
};

common::HttpAnswer refused() { return {0, "", "", common::HttpFailure::kUnreachable, "ECONNREFUSED"}; }
common::HttpAnswer completion() {
    return {200, "application/json", R"({"choices":[{"message":{"role":"assistant","content":"gg"}}]})", common::HttpFailure::kNone, ""};
}

// The relay not started, the likeliest mistake: one notice that names the
// address and what to start, not one per event; again after an answer came.
// A request the relay superseded is neither failed nor an error.
TEST(HttpNotices, NothingListeningIsToldOnceUntilAnAnswerAndASupersededRequestIsNoFailure) {
    const common::HttpAnswer superseded = {
        409, "application/json", R"({"error":{"message":"A newer request came","type":"invalid_request_error","param":"","code":"superseded"}})",
        common::HttpFailure::kNone, ""};
    const common::HttpAnswer silent = {0, "", "", common::HttpFailure::kTimedOut, "Timeout was reached"};
    std::vector<std::string> notices;
    standin::AnswerCheckingService service(
        std::make_unique<ScriptedService>(std::vector<common::HttpAnswer>{refused(), refused(), refused(), completion(), superseded,
                                                                          refused(), silent, silent}),
        [&](const std::string& line) { notices.push_back(line); });
    std::vector<int> statuses;
    for (int i = 0; i < 8; ++i)
        service.send(completionRequest("http://127.0.0.1:5001", "{}"), [&](int status, std::string) { statuses.push_back(status); });
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 200, 409, 0, 0, 0}));  // the plugin gets every answer as before
    const std::string nothing =
        "nothing answers at http://127.0.0.1:5001 (ECONNREFUSED), so the bot stays silent: start the relay (start-relay.bat, "
        "or ./start-relay.sh on Linux) and keep its window open, or name your server with --server. Told once until an answer comes.";
    const std::string timedOut = "http: http://127.0.0.1:5001/v1/chat/completions: Timeout was reached";
    EXPECT_EQ(notices, (std::vector<std::string>{nothing,
                                                 "a request was superseded: a newer one came while it waited (the relay's "
                                                 "--latest-only), so it was not sent",
                                                 nothing, timedOut, timedOut}));
    const standin::HttpFigures figures = service.figures();
    EXPECT_EQ(figures.answered, 1u);
    EXPECT_EQ(figures.superseded, 1u);
    EXPECT_EQ(figures.failed, 6u);
    EXPECT_EQ(figures.inFlight, 0u);
}

struct FormatCase {
    standin::HttpFigures figures;
    const char* line;
};

TEST(HttpFiguresFormat, TellsTheCountsAndTheMedianAndLongestAnswerTimes) {
    const FormatCase cases[] = {
        {{}, "http: 0 requests, 0 answered, 0 failed, no answer to time"},
        {{1, 1, 0, 0, {42}}, "http: 1 request, 1 answered, 0 failed, answer time median 42 ms, max 42 ms"},
        {{4, 3, 1, 0, {300, 100, 200}}, "http: 4 requests, 3 answered, 1 failed, answer time median 200 ms, max 300 ms"},
        // An even count: the lower of the two middle times.
        {{5, 4, 0, 1, {40, 10, 30, 20}}, "http: 5 requests, 4 answered, 0 failed, 1 dropped, answer time median 20 ms, max 40 ms"},
        {{2, 0, 2, 0, {}}, "http: 2 requests, 0 answered, 2 failed, no answer to time"},
        {{3, 1, 0, 0, {42}, 2}, "http: 3 requests, 1 answered, 0 failed, 2 superseded, answer time median 42 ms, max 42 ms"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(standin::formatHttpFigures(c.figures), c.line);
}

}  // namespace
}  // namespace quiplark_test
