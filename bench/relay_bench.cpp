// What the relay adds to a completion: the plugin's request sent straight to
// the test upstream and through quiplark-relay, against an upstream that
// answers at once and one that takes 20 ms. (Until it was retired, the model
// server's Node relay mode ran here too, in the same run.) The relay runs as
// a process of its own with the plugin's flags (--model, a key,
// --temperature-scale); the client is a
// plain libcurl handle that keeps its connection, as the host's service does.
// TCP_NODELAY is on for every socket: libcurl's by default, the relay's and
// the upstream's by their servers. Reported per completion: the median in
// microseconds ("median_us"); the added time is the relay's median less the
// straight one.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/relay/relay_process.h"
#include "tests/upstream/test_upstream.h"
#include "tests/relay/plugin_request.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kKey = "sk-bench-relay-51d0";
const std::string& kBody = relay_fixture::kPluginBody;

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Everything one run needs: the upstream, the relay, the client.
struct Bench {
    quiplark_test::TestUpstream upstream{kKey};
    quiplark_test::RelayProcess native{{"--upstream", upstream.url(), "--model", "llama3.2", "--api-key-env",
                                        quiplark_test::kRelayKeyVariable, "--temperature-scale", "0.02"},
                                       kKey};
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;

    Bench() {
        native.waitUntilListening();
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Expect:");
    }

    // One completion; its status (0 on failure). The straight one carries the
    // key and the rewritten body itself, so all three ask the same.
    long complete(const std::string& url, bool straight, std::string& answer) {
        static const std::string rewritten = [] {
            std::string body = kBody;
            body.replace(body.find("code-llama"), 10, "llama3.2");
            body.replace(body.find("\"temperature\": 50"), 17, "\"temperature\": 1");
            return body;
        }();
        static curl_slist* withKey = curl_slist_append(curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/json"), "Expect:"),
                                                       ("Authorization: Bearer " + kKey).c_str());
        answer.clear();
        const std::string& body = straight ? rewritten : kBody;
        curl_easy_setopt(easy, CURLOPT_URL, (url + "/v1/chat/completions").c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, straight ? withKey : headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
        if (curl_easy_perform(easy) != CURLE_OK) return 0;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
};

Bench& bench() {
    static Bench shared;
    return shared;
}

enum Path { kStraight, kNative };

void BM_Completion(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    Bench& b = bench();
    b.upstream.setAnswerDelay(std::chrono::milliseconds(state.range(1)));
    const std::string url = path == kStraight ? b.upstream.url() : b.native.url();
    std::string answer;
    std::vector<double> micros;
    for (int warm = 0; warm < 5; ++warm) b.complete(url, path == kStraight, answer);
    for (auto _ : state) {
        const auto start = Clock::now();
        const long status = b.complete(url, path == kStraight, answer);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (status != 200) {
            state.SkipWithError(("status " + std::to_string(status) + ": " + answer).c_str());
            return;
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}

void paths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"path", "upstream_ms"});
    for (int delay : {0, 20})
        for (int path : {kStraight, kNative}) b->Args({path, delay});
}

BENCHMARK(BM_Completion)->Apply(paths)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
