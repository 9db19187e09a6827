// What the conversation road costs: one narrated event on the game thread
// (history append, then the request with the HTTP hand-off dropped), beside
// the bare JSON work that the stored-text design forces on the same history;
// and one completion reply on the HTTP thread.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstddef>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/hosted_plugin.h"

namespace {

const char* const kSentence = "Your human opponent demolished your car! You will now respawn.";

const char* const kTypicalReply =
    R"({"id":"chatcmpl-7f3a","object":"chat.completion","created":1700000000,"model":"code-llama",)"
    R"("choices":[{"index":0,"message":{"role":"assistant","content":"\"Nice try! My car's back )"
    R"(and I'm coming for that ball.\"</s>"},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":212,"completion_tokens":17,"total_tokens":229}})";

// An HTTP service that drops every request, so the hand-off costs nothing.
class NullHttp : public common::HttpService {
public:
    void send(common::HttpRequest, Callback) override {}
    std::size_t inFlight() const override { return 0; }
    void cancelAll() override {}
};

// The system message and five narration messages: the history is full, and
// every further append leaves the text as it was.
std::string fullHistory(const std::string& systemPrompt) {
    nlohmann::json messages = nlohmann::json::array({{{"content", systemPrompt}, {"role", "system"}}});
    for (int i = 0; i < 5; ++i) messages.push_back({{"content", kSentence}, {"role", "user"}});
    return messages.dump(2);
}

// A plugin in a match whose game loop is stopped: the benchmark's own thread
// stands in for the game thread, and scheduled tasks wait unrun.
class BenchPlugin {
public:
    BenchPlugin() : hosted_(std::make_unique<NullHttp>()) {
        hosted_.onGameThread([&] { hosted_.host().world().startMatch("Human", "Bot"); });
        hosted_.setValue("message_json_string", fullHistory(hosted_.value("system_prompt")));
        hosted_.host().loop().stop();
        hosted_.clearOutput();
    }
    Quiplark& plugin() { return hosted_.plugin(); }
    std::string history() { return hosted_.value("message_json_string"); }
    void dropTasksAndOutput() {
        hosted_.host().loop().clearPending();
        hosted_.clearOutput();
    }

private:
    quiplark_test::HostedPlugin hosted_;
};

// The JSON work of one event, nothing else: the store's parse, append, cap
// and dump, then the request's parse and dump of the stored text.
std::string bareJsonWork(const std::string& history) {
    nlohmann::json messages = nlohmann::json::parse(history);
    messages.push_back({{"content", kSentence}, {"role", "user"}});
    messages.erase(messages.begin() + 1);
    const std::string stored = messages.dump(2);
    nlohmann::json body = nlohmann::json::object();
    body["model"] = "code-llama";
    body["temperature"] = 1;
    body["seed"] = 1;
    body["max_tokens"] = 100;
    body["messages"] = nlohmann::json::parse(stored);
    return body.dump(2);
}

// This thread's CPU time, so that other load on the machine does not skew the ratio.
double threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double nanosecondsPerCall(double start, benchmark::IterationCount calls) {
    return (threadCpuNanoseconds() - start) / static_cast<double>(calls);
}

void BM_NarratedEvent(benchmark::State& state) {
    BenchPlugin bench;
    const std::string history = bench.history();
    const double eventsStart = threadCpuNanoseconds();
    for (auto _ : state) {
        bench.plugin().pushHistoryMessage(kSentence, "user");
        bench.plugin().makeRequest();
    }
    const double eventNs = nanosecondsPerCall(eventsStart, state.iterations());

    // The same number of rounds of the bare JSON work, on the same text.
    const double bareStart = threadCpuNanoseconds();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) benchmark::DoNotOptimize(bareJsonWork(history));
    const double bareNs = nanosecondsPerCall(bareStart, state.iterations());

    state.counters["history_bytes"] = static_cast<double>(history.size());
    state.counters["bare_json_ns"] = bareNs;
    state.counters["event_to_bare_json"] = eventNs / bareNs;
}
BENCHMARK(BM_NarratedEvent)->Unit(benchmark::kMicrosecond);

void BM_BareJsonWork(benchmark::State& state) {
    BenchPlugin bench;
    const std::string stored = bench.history();
    for (auto _ : state) benchmark::DoNotOptimize(bareJsonWork(stored));
}
BENCHMARK(BM_BareJsonWork)->Unit(benchmark::kMicrosecond);

void BM_HandleCompletion(benchmark::State& state) {
    BenchPlugin bench;
    const std::string body = kTypicalReply;
    int sinceCleared = 0;
    for (auto _ : state) {
        bench.plugin().handleCompletion(200, body);
        if (++sinceCleared == 4096) {  // scheduled tasks and console lines pile up otherwise
            state.PauseTiming();
            bench.dropTasksAndOutput();
            sinceCleared = 0;
            state.ResumeTiming();
        }
    }
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_HandleCompletion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
