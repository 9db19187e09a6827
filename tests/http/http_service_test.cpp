// The host's HTTP service against the completion test server: what goes on
// the wire, what reaches the callback and on which thread, many requests at
// once, unreachable and stalled servers, cancellation and the body cap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "callback_log.h"
#include "completion_server.h"
#include "common/http/http_service.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

class HttpServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        origin = server.url();
    }

    std::unique_ptr<common::HttpService> makeService(common::HttpOptions options = {}) {
        if (!options.diagnostics) options.diagnostics = [this](const std::string& line) { addDiagnostic(line); };
        return common::makeHttpService(std::move(options));
    }

    void addDiagnostic(const std::string& line) {
        std::lock_guard lock(diagnosticsMutex);
        diagnostics.push_back(line);
    }

    // Sends one request and waits for its callback (an empty result if none came).
    CallbackResult roundTrip(common::HttpService& service, common::HttpRequest request) {
        const std::size_t expected = log.size() + 1;
        service.send(std::move(request), log.callback());
        EXPECT_TRUE(log.waitFor(expected));
        const auto results = log.results();
        return results.size() >= expected ? results[expected - 1] : CallbackResult{};
    }

    std::vector<std::string> diagnosticLines() {
        std::lock_guard lock(diagnosticsMutex);
        return diagnostics;
    }

    CompletionServer server;
    std::string origin;  // where the requests go: the server, or an address no one answers
    CallbackLog log;  // outlives every service a test makes
    std::mutex diagnosticsMutex;
    std::vector<std::string> diagnostics;
};

TEST_F(HttpServiceTest, BodyArrivesAsJsonPostAtTheRewrittenAddress) {
    const std::string body = "{\n  \"messages\": [\"caf\xC3\xA9 \\\"quoted\\\" \\n\"],\n  \"model\": \"code-llama\"\n}";
    auto service = makeService();
    common::HttpRequest request = completionRequest(origin, body);
    request.headers["X-Quiplark-Test"] = "yes";
    service->send(request, log.callback());

    ASSERT_TRUE(log.waitFor(1));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[0].headers.at("x-quiplark-test"), "yes");
    EXPECT_EQ(requests[0].headers.count("expect"), 0u);
}

TEST_F(HttpServiceTest, VerbDefaultsToPost) {
    struct VerbCase {
        const char* verb;
        const char* onTheWire;
    };
    constexpr VerbCase kVerbs[] = {{"", "POST"}, {"POST", "POST"}, {"PUT", "PUT"}};
    auto service = makeService();
    for (const auto& c : kVerbs) {
        common::HttpRequest request = completionRequest(origin, "{}");
        request.verb = c.verb;
        roundTrip(*service, request);
        const auto requests = server.requests();
        EXPECT_EQ(requests.back().method, c.onTheWire) << "verb \"" << c.verb << "\"";
        EXPECT_EQ(requests.back().body, "{}");
    }
}

TEST_F(HttpServiceTest, ARequestCarriesNothingOfTheOneBefore) {
    auto service = makeService();
    common::HttpRequest first = completionRequest(origin, "{\"first\": true}");
    first.verb = "PUT";
    first.headers["Content-Type"] = "text/plain";
    first.headers["X-First"] = "yes";
    std::atomic<int> firstProgressCalls{0};
    first.progress = [&](double, double, double, double) { ++firstProgressCalls; };
    roundTrip(*service, first);
    const int progressCallsOfTheFirst = firstProgressCalls.load();

    EXPECT_EQ(roundTrip(*service, completionRequest(origin, "{}")).status, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "{}");
    EXPECT_EQ(requests[1].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[1].headers.count("x-first"), 0u);
    EXPECT_EQ(firstProgressCalls.load(), progressCallsOfTheFirst);
}

TEST_F(HttpServiceTest, RecordHeadersReplaceTheContentTypeAndCannotInjectLines) {
    auto service = makeService();
    common::HttpRequest request = completionRequest(origin, "{}");
    request.headers["Content-Type"] = "application/json; charset=utf-8";
    request.headers["X-Split"] = "a\r\nInjected: yes";
    service->send(request, log.callback());

    ASSERT_TRUE(log.waitFor(1));
    const auto headers = server.requests().at(0).headers;
    EXPECT_EQ(headers.at("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(headers.count("injected"), 0u);
    EXPECT_EQ(headers.count("x-split"), 0u);
}

TEST_F(HttpServiceTest, StatusAndBodyReachTheCallbackOnAServiceThread) {
    const Reply replies[] = {
        Reply::ok("Nice shot!"),
        Reply::raw("<html>overloaded</html>", 503, "text/html"),
        Reply::raw("", 204),
        Reply::raw("{\"id\":\"x\"}", 500),
    };
    auto service = makeService();
    for (const auto& reply : replies) {
        server.queue(reply);
        const CallbackResult result = roundTrip(*service, completionRequest(origin, "{}"));
        EXPECT_EQ(result.status, reply.status);
        EXPECT_EQ(result.body, reply.body);
        EXPECT_NE(result.thread, std::this_thread::get_id());
    }
}

TEST_F(HttpServiceTest, FiftyRequestsInFlightAtOnceEachGetOneCallback) {
    constexpr std::size_t kRequests = 50;
    auto service = makeService();
    server.holdAnswers();
    std::set<std::string> sent;
    for (std::size_t i = 0; i < kRequests; ++i) {
        const std::string body = "{\"n\":" + std::to_string(i) + "}";
        sent.insert(body);
        service->send(completionRequest(origin, body), log.callback());
    }
    // All of them reach the server while none is answered: they are in flight together.
    ASSERT_TRUE(server.waitForRequests(kRequests, 20s));
    EXPECT_EQ(service->inFlight(), kRequests);
    server.releaseAnswers();

    ASSERT_TRUE(log.waitFor(kRequests));
    ASSERT_TRUE(waitUntilIdle(*service));
    EXPECT_EQ(log.size(), kRequests);
    for (const auto& result : log.results()) {
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.body, CompletionServer::replyBody(CompletionServer::kDefaultContent));
    }
    const auto bodies = server.bodies();
    EXPECT_EQ(std::set<std::string>(bodies.begin(), bodies.end()), sent);
}

TEST_F(HttpServiceTest, UnreachableServerGivesStatusZeroAndAnEmptyBody) {
    common::HttpOptions options;
    origin = "http://127.0.0.1:" + std::to_string(CompletionServer::unusedPort());
    options.diagnostics = [this](const std::string& line) { addDiagnostic(line); };
    auto service = common::makeHttpService(options);
    service->send(completionRequest(origin, "{}"), log.callback());

    ASSERT_TRUE(log.waitFor(1));
    ASSERT_TRUE(waitUntilIdle(*service));
    const auto results = log.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 0);
    EXPECT_EQ(results[0].body, "");
    EXPECT_FALSE(diagnosticLines().empty());
}

TEST_F(HttpServiceTest, StalledServerTimesOutWithStatusZeroAndNothingPilesUp) {
    constexpr std::size_t kRequests = 5;
    common::HttpOptions options;
    options.timeout = 300ms;
    auto service = makeService(options);
    for (std::size_t i = 0; i < kRequests; ++i) {
        Reply late = Reply::ok("too late");
        late.delay = 30s;
        server.queue(late);
    }
    for (std::size_t i = 0; i < kRequests; ++i) service->send(completionRequest(origin, "{}"), log.callback());

    ASSERT_TRUE(log.waitFor(kRequests));
    ASSERT_TRUE(waitUntilIdle(*service));
    for (const auto& result : log.results()) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.body, "");
    }
    EXPECT_EQ(server.answersSent(), 0u);
}

TEST_F(HttpServiceTest, CancelAllDropsRequestsInFlightWithoutCallback) {
    constexpr std::size_t kRequests = 10;
    auto service = makeService();
    server.holdAnswers();
    std::atomic<int> dropped{0};
    for (std::size_t i = 0; i < kRequests; ++i) service->send(completionRequest(origin, "{}"), [&](int, std::string) { ++dropped; });
    ASSERT_TRUE(server.waitForRequests(kRequests, 20s));

    service->cancelAll();
    EXPECT_EQ(service->inFlight(), 0u);
    server.releaseAnswers();

    // A request sent afterwards is served; the dropped ones stay silent.
    service->send(completionRequest(origin, "{\"after\":true}"), log.callback());
    ASSERT_TRUE(log.waitFor(1));
    ASSERT_TRUE(waitUntilIdle(*service));
    EXPECT_EQ(log.results().at(0).status, 200);
    EXPECT_EQ(dropped.load(), 0);
}

// Dropped, not merely unanswered: the request's timeout passing later
// brings no callback either.
TEST_F(HttpServiceTest, ACancelledRequestStaysSilentPastItsTimeout) {
    // Long enough that a busy machine still cancels before the timeout.
    common::HttpOptions options;
    options.timeout = 5s;
    auto service = makeService(options);
    server.holdAnswers();
    std::atomic<int> calls{0};
    service->send(completionRequest(origin, "{}"), [&](int, std::string) { ++calls; });
    ASSERT_TRUE(server.waitForRequests(1, 20s));
    service->cancelAll();
    EXPECT_EQ(service->inFlight(), 0u);
    std::this_thread::sleep_for(5500ms);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(HttpServiceTest, ProgressIsReportedUpToTheWholeUpload) {
    auto service = makeService();
    common::HttpRequest request = completionRequest(origin, "{\"messages\": [\"a body to upload\"]}");
    const double bodyBytes = static_cast<double>(request.body.size());
    std::mutex mutex;
    int reports = 0;
    double lastUploaded = -1;
    request.progress = [&](double, double, double, double uploaded) {
        std::lock_guard lock(mutex);
        ++reports;
        lastUploaded = uploaded;
    };
    EXPECT_EQ(roundTrip(*service, std::move(request)).status, 200);
    std::lock_guard lock(mutex);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(lastUploaded, bodyBytes);
}

TEST_F(HttpServiceTest, CancelAllWaitsForTheRunningCallback) {
    auto service = makeService();
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    service->send(completionRequest(origin, "{}"), [&](int, std::string) {
        running = true;
        entered = true;
        while (!release) std::this_thread::sleep_for(1ms);
        running = false;
    });
    while (!entered) std::this_thread::sleep_for(1ms);

    std::atomic<bool> cancelReturned{false};
    std::thread canceller([&] {
        service->cancelAll();
        EXPECT_FALSE(running.load());
        cancelReturned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(cancelReturned.load());
    release = true;
    canceller.join();
    EXPECT_TRUE(cancelReturned.load());
}

// The relay abandons the request of a caller who hung up: that one alone is
// dropped, with no callback, and the others go on.
TEST_F(HttpServiceTest, AnAbandonedRequestIsDroppedAloneAndTheOthersAnswered) {
    auto service = makeService();
    server.queue(Reply::withFault(Reply::Fault::kNeverAnswer));
    std::atomic<int> abandonedCalls{0};
    const auto id = service->exchange(completionRequest(origin, "{\"abandoned\":true}"), [&](common::HttpAnswer) { ++abandonedCalls; });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(server.waitForRequests(1, 20s));
    server.holdAnswers();
    service->send(completionRequest(origin, "{\"kept\":true}"), log.callback());
    ASSERT_TRUE(server.waitForRequests(2, 20s));

    service->abandon(id);
    const auto dropped = std::chrono::steady_clock::now() + 20s;
    while (service->inFlight() != 1 && std::chrono::steady_clock::now() < dropped) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(service->inFlight(), 1u);
    service->abandon(id);  // a second time, and an unknown id, change nothing
    service->abandon(id + 1000);
    server.releaseAnswers();
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.results().at(0).status, 200);
    ASSERT_TRUE(waitUntilIdle(*service));
#ifndef _WIN32
    // libcurl closes the abandoned connection, which is what tells a server
    // to stop working on it. (WinHTTP cannot end a blocked exchange.)
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (server.hangUps() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server.hangUps(), 1u);
#endif
    service.reset();
    EXPECT_EQ(abandonedCalls.load(), 0);
}

TEST_F(HttpServiceTest, DestroyingTheServiceDropsRequestsInFlight) {
    server.holdAnswers();
    std::atomic<int> calls{0};
    {
        auto service = makeService();
        for (int i = 0; i < 5; ++i) service->send(completionRequest(origin, "{}"), [&](int, std::string) { ++calls; });
        ASSERT_TRUE(server.waitForRequests(5, 20s));
    }
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(HttpServiceTest, ACallbackThatThrowsDoesNotStopTheService) {
    auto service = makeService();
    service->send(completionRequest(origin, "{}"), [](int, std::string) { throw std::runtime_error("callback failed on purpose"); });
    service->send(completionRequest(origin, "{}"), [](int, std::string) { throw 42; });
    ASSERT_TRUE(waitUntilIdle(*service));
    service->send(completionRequest(origin, "{}"), log.callback());
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.results().at(0).status, 200);

    const auto lines = diagnosticLines();
    ASSERT_EQ(lines.size(), 2u);
    const bool namesTheFailure = lines[0].find("callback failed on purpose") != std::string::npos ||
                                 lines[1].find("callback failed on purpose") != std::string::npos;
    EXPECT_TRUE(namesTheFailure);
}

// With a length the answer can be refused from its head; without one
// (the server closes to end the body) only counting what arrives stops it.
TEST_F(HttpServiceTest, BodiesOverTheCapGiveStatusZeroAndAnEmptyBody) {
    constexpr std::size_t kCap = 4096;
    struct CapCase {
        std::size_t bodyBytes;
        bool withLength;
        bool delivered;
    };
    constexpr CapCase kCases[] = {
        {kCap - 1, true, true},   {kCap, true, true},   {kCap + 1, true, false},   {64 * kCap, true, false},
        {kCap - 1, false, true},  {kCap, false, true},  {kCap + 1, false, false},  {64 * kCap, false, false},
    };
    common::HttpOptions options;
    options.maxBodyBytes = kCap;
    auto service = makeService(options);
    for (const auto& c : kCases) {
        Reply reply = Reply::raw(std::string(c.bodyBytes, 'x'), 200, "text/plain");
        if (!c.withLength) reply.fault = Reply::Fault::kNoLength;
        server.queue(reply);
        const CallbackResult result = roundTrip(*service, completionRequest(origin, "{}"));
        const char* framing = c.withLength ? " bytes with a length" : " bytes without a length";
        EXPECT_EQ(result.status, c.delivered ? 200 : 0) << c.bodyBytes << framing;
        EXPECT_EQ(result.body.size(), c.delivered ? c.bodyBytes : 0u) << c.bodyBytes << framing;
    }
}

TEST_F(HttpServiceTest, ACallbackMaySendTheNextRequest) {
    auto service = makeService();
    service->send(completionRequest(origin, "{\"first\":true}"), [&](int, std::string) {
        service->send(completionRequest(origin, "{\"second\":true}"), log.callback());
    });
    ASSERT_TRUE(log.waitFor(1));
    ASSERT_TRUE(waitUntilIdle(*service));
    EXPECT_EQ(server.bodies(), (std::vector<std::string>{"{\"first\":true}", "{\"second\":true}"}));
}

}  // namespace
}  // namespace quiplark_test
