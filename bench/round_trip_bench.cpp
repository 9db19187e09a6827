// The host's HTTP service beside a plain libcurl client, against the same
// completion test server in the same run: one completion request at a time,
// the clients taking turns so all see the same machine. The plain client runs
// twice: keeping its easy handle (so its connection, as the service's multi
// handle keeps its own) and on a new handle each time. The turns rotate every
// iteration, so the server's teardown of the new handle's connection (its
// thread exits and is joined) falls as often before the service as before the
// kept handle. Reported as microseconds per round trip, mean and median (a
// busy machine's stalls move the mean much more), and as ratios (service /
// plain).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <numeric>
#include <string>
#include <vector>

#include "completion_server.h"
#include "common/http/http_service.h"

namespace {

using Clock = std::chrono::steady_clock;

// The request body of a narrated event with a one-message history.
const char* const kRequestBody = R"({
  "max_tokens": 100,
  "messages": [
    {
      "content": "Respond to the human player with brief messages no more than 12 words long.",
      "role": "system"
    },
    {
      "content": "Your human opponent demolished your car! You will now respawn.",
      "role": "user"
    }
  ],
  "model": "code-llama",
  "seed": 1,
  "temperature": 1
})";

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A plain libcurl POST on `easy`; the status, 0 on failure.
long plainRoundTrip(CURL* easy, const std::string& url, std::string& body) {
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kRequestBody);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(easy) == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    return status;
}

// On a new easy handle, so a new connection, every time.
long plainFreshRoundTrip(const std::string& url, std::string& body) {
    CURL* easy = curl_easy_init();
    const long status = plainRoundTrip(easy, url, body);
    curl_easy_cleanup(easy);
    return status;
}

// `delivered` is when the callback ran: the answer reached the plugin. The
// return, later, is when this waiting thread woke, which the host's own
// callers never do (they hand the answer to the game thread and go on).
int serviceRoundTrip(common::HttpService& service, const std::string& url, std::string& body, Clock::time_point& delivered) {
    std::promise<std::pair<int, std::string>> answered;
    auto answer = answered.get_future();
    common::HttpRequest request;
    request.url = url;
    request.body = kRequestBody;
    service.send(std::move(request), [&](int status, std::string reply) {
        delivered = Clock::now();
        answered.set_value({status, std::move(reply)});
    });
    auto [status, reply] = answer.get();
    body = std::move(reply);
    return status;
}

// The round trips of one client: one duration per iteration.
struct Timings {
    std::vector<double> micros;

    void add(Clock::duration took) { micros.push_back(std::chrono::duration<double, std::micro>(took).count()); }
    double mean() const {
        return micros.empty() ? 0.0 : std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    }
    double median() {
        if (micros.empty()) return 0.0;
        auto middle = micros.begin() + static_cast<std::ptrdiff_t>(micros.size() / 2);
        std::nth_element(micros.begin(), middle, micros.end());
        return *middle;
    }
};

void BM_RoundTripServiceBesidePlainCurl(benchmark::State& state) {
    quiplark_test::CompletionServer server;
    server.start();
    auto service = common::makeHttpService({});
    const std::string url = server.completionsUrl();
    const std::string expected = quiplark_test::CompletionServer::replyBody(quiplark_test::CompletionServer::kDefaultContent);
    CURL* reused = curl_easy_init();

    enum Client : std::size_t { kService, kReused, kFresh, kClients };
    Clock::time_point delivered;
    Timings toCallback;  // the service's send to its callback
    // One round trip of a client; false when it failed.
    const std::array<std::function<bool()>, kClients> roundTrip = {
        [&] {
            std::string body;
            return serviceRoundTrip(*service, url, body, delivered) == 200 && body == expected;
        },
        [&] {
            std::string body;
            return plainRoundTrip(reused, url, body) == 200 && body == expected;
        },
        [&] {
            std::string body;
            return plainFreshRoundTrip(url, body) == 200 && body == expected;
        },
    };
    // Warm-up: every client's first connection is made outside the timings.
    for (const auto& trip : roundTrip) trip();

    std::array<Timings, kClients> timings;
    std::size_t turn = 0;
    for (auto _ : state) {
        bool failed = false;
        for (std::size_t i = 0; i < kClients && !failed; ++i) {
            const std::size_t client = (turn + i) % kClients;
            const auto start = Clock::now();
            failed = !roundTrip[client]();
            timings[client].add(Clock::now() - start);
            if (client == kService) toCallback.add(delivered - start);
        }
        if (failed) {
            state.SkipWithError("a round trip failed");
            break;
        }
        ++turn;
    }
    curl_easy_cleanup(reused);
    const double serviceMean = timings[kService].mean(), reusedMean = timings[kReused].mean();
    const double serviceMedian = timings[kService].median(), reusedMedian = timings[kReused].median();
    state.counters["service_us"] = serviceMean;
    state.counters["plain_reused_us"] = reusedMean;
    state.counters["plain_fresh_us"] = timings[kFresh].mean();
    state.counters["service_median_us"] = serviceMedian;
    state.counters["plain_reused_median_us"] = reusedMedian;
    state.counters["plain_fresh_median_us"] = timings[kFresh].median();
    // The service keeps its connections in its multi handle: compared with a
    // plain client that keeps its handle, and with one that makes a new one.
    state.counters["ratio_to_reused"] = serviceMean / reusedMean;
    state.counters["ratio_to_fresh"] = serviceMean / timings[kFresh].mean();
    state.counters["median_ratio_to_reused"] = serviceMedian / reusedMedian;
    // Up to the callback, without the waiting thread's wake-up.
    state.counters["to_callback_us"] = toCallback.mean();
    state.counters["to_callback_median_us"] = toCallback.median();
    state.counters["to_callback_ratio_to_reused"] = toCallback.mean() / reusedMean;
    state.counters["to_callback_median_ratio_to_reused"] = toCallback.median() / reusedMedian;
}
BENCHMARK(BM_RoundTripServiceBesidePlainCurl)->MinTime(3.0)->Unit(benchmark::kMicrosecond);

}  // namespace
