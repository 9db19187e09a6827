// The host's HTTP service beside a plain libcurl client, against the same
// completion test server in the same run: one completion request at a time,
// the clients taking turns so all see the same machine. The plain client runs
// twice: keeping its easy handle (so its connection, as the service's multi
// handle keeps its own) and on a new handle each time. Reported as
// microseconds per round trip and as ratios (service / plain).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <future>
#include <string>

#include "completion_server.h"
#include "standin/http/http_service.h"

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

int serviceRoundTrip(standin::HttpService& service, std::string& body) {
    std::promise<std::pair<int, std::string>> answered;
    auto answer = answered.get_future();
    CurlRequest request;
    request.url = "http://127.0.0.1:5001/v1/chat/completions";  // rewritten to the test server
    request.body = kRequestBody;
    service.send(std::move(request), [&](int status, std::string reply) {
        answered.set_value({status, std::move(reply)});
    });
    auto [status, reply] = answer.get();
    body = std::move(reply);
    return status;
}

void BM_RoundTripServiceBesidePlainCurl(benchmark::State& state) {
    quiplark_test::CompletionServer server;
    server.start();
    standin::HttpOptions options;
    options.serverOverride = server.url();
    auto service = standin::makeHttpService(options);
    const std::string url = server.completionsUrl();
    const std::string expected = quiplark_test::CompletionServer::replyBody(quiplark_test::CompletionServer::kDefaultContent);
    CURL* reused = curl_easy_init();

    Clock::duration serviceTotal{}, reusedTotal{}, freshTotal{};
    for (auto _ : state) {
        std::string viaService, viaReused, viaFresh;
        const auto t0 = Clock::now();
        const int serviceStatus = serviceRoundTrip(*service, viaService);
        const auto t1 = Clock::now();
        const long reusedStatus = plainRoundTrip(reused, url, viaReused);
        const auto t2 = Clock::now();
        const long freshStatus = plainFreshRoundTrip(url, viaFresh);
        const auto t3 = Clock::now();
        if (serviceStatus != 200 || reusedStatus != 200 || freshStatus != 200 || viaService != expected ||
            viaReused != expected || viaFresh != expected) {
            state.SkipWithError("a round trip failed");
            break;
        }
        serviceTotal += t1 - t0;
        reusedTotal += t2 - t1;
        freshTotal += t3 - t2;
    }
    curl_easy_cleanup(reused);
    const auto perTrip = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["service_us"] = perTrip(serviceTotal);
    state.counters["plain_reused_us"] = perTrip(reusedTotal);
    state.counters["plain_fresh_us"] = perTrip(freshTotal);
    // The service keeps its connections in its multi handle: compared with a
    // plain client that keeps its handle, and with one that makes a new one.
    state.counters["ratio_to_reused"] = perTrip(serviceTotal) / perTrip(reusedTotal);
    state.counters["ratio_to_fresh"] = perTrip(serviceTotal) / perTrip(freshTotal);
}
BENCHMARK(BM_RoundTripServiceBesidePlainCurl)->MinTime(3.0)->Unit(benchmark::kMicrosecond);

}  // namespace
