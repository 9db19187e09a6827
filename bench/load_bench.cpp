// Load and soak through the host and the plugin against a fast local
// completion server:
// - a burst of 200 narrated events in one frame: every reply delivered once,
//   in the order of the tasks; the time until the last one and the game
//   thread's longest frame;
// - one reply of about 10 MB: the game thread's longest frame;
// - 10,000 events, each with its reply: resident memory before and after.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "completion_server.h"
#include "server_process.h"
#include "tests/support/hosted_plugin.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quiplark_test::HostedPlugin;

const char* const kBotName = "Zephyr";
const char* const kNarratedEvent = "ticker Demolish bot human";

// Counts the bot's chat lines as the console records them.
class BotLineCounter {
public:
    explicit BotLineCounter(standin::Console& console) : console_(console) {
        console_.setListener([this](const standin::ConsoleLine& line) {
            if (line.kind != standin::ConsoleLine::Kind::kChat || line.sender != kBotName) return;
            std::lock_guard lock(mutex_);
            ++count_;
            lastAt_ = Clock::now();
            changed_.notify_all();
        });
    }
    ~BotLineCounter() { console_.setListener(nullptr); }

    bool waitFor(std::size_t count, std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return count_ >= count; });
    }
    Clock::time_point lastAt() {
        std::lock_guard lock(mutex_);
        return lastAt_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    standin::Console& console_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
    Clock::time_point lastAt_;
};

std::unique_ptr<HostedPlugin> pluginAgainst(const std::string& serverUrl) {
    auto hosted = std::make_unique<HostedPlugin>(common::makeHttpService({}), serverUrl);
    hosted->runLine(std::string("match_start Ada ") + kBotName);
    hosted->clearOutput();
    return hosted;
}

// `count` narrated events in one game-thread work item, so in one frame.
void narrateInOneFrame(HostedPlugin& hosted, int count) {
    hosted.onGameThread([&] {
        for (int i = 0; i < count; ++i) hosted.host().runLineHere(kNarratedEvent);
    });
}

// Each reply once, and the chat lines in the order the replies were handed
// to the game thread (the "message ..." lines of the HTTP thread).
std::string checkDeliveredOnceInTaskOrder(HostedPlugin& hosted, int count) {
    std::vector<std::string> handed, printed;
    for (const std::string& line : hosted.console())
        if (line.rfind("message ", 0) == 0) handed.push_back(line.substr(8));
    for (const auto& [sender, text] : hosted.chat())
        if (sender == kBotName) printed.push_back(text);
    if (printed.size() != static_cast<std::size_t>(count)) return "not every reply was printed";
    if (printed != handed) return "the chat lines are not in task order";
    std::vector<std::string> sorted = printed;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return "a reply was printed twice";
    return {};
}

void BM_BurstOf200NarratedEvents(benchmark::State& state) {
    constexpr int kEvents = 200;
    double longestFrameMs = 0, lastReplyMsTotal = 0;
    for (auto _ : state) {
        quiplark_test::CompletionServer server;
        server.start();
        for (int i = 0; i < kEvents; ++i) server.queue(quiplark_test::Reply::ok("Reply number " + std::to_string(i)));
        auto hosted = pluginAgainst(server.url());
        BotLineCounter counter(hosted->host().console());

        const auto started = Clock::now();
        narrateInOneFrame(*hosted, kEvents);
        if (!counter.waitFor(kEvents, 120s)) {
            state.SkipWithError("the replies did not all arrive");
            break;
        }
        const auto took = counter.lastAt() - started;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        hosted->host().waitIdle(10s);
        if (const std::string problem = checkDeliveredOnceInTaskOrder(*hosted, kEvents); !problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
        lastReplyMsTotal += std::chrono::duration<double, std::milli>(took).count();
        longestFrameMs = std::max(longestFrameMs,
                                  std::chrono::duration<double, std::milli>(hosted->host().loop().longestFrame()).count());
    }
    state.counters["last_reply_ms"] = lastReplyMsTotal / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["longest_frame_ms"] = longestFrameMs;
}
BENCHMARK(BM_BurstOf200NarratedEvents)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One reply of about 10 MB: what it costs the game thread to record it (the
// history store parses and writes the whole text) and the next event to send it.
void BM_HugeReplyOnTheGameThread(benchmark::State& state) {
    double longestFrameMs = 0;
    for (auto _ : state) {
        quiplark_test::CompletionServer server;
        server.start();
        server.queue(quiplark_test::Reply::withFault(quiplark_test::Reply::Fault::kHugeBody));
        auto hosted = pluginAgainst(server.url());
        BotLineCounter counter(hosted->host().console());
        const auto started = Clock::now();
        narrateInOneFrame(*hosted, 1);
        if (!counter.waitFor(1, 120s) || !hosted->host().waitIdle(60s)) {
            state.SkipWithError("the reply did not arrive");
            break;
        }
        narrateInOneFrame(*hosted, 1);  // the next event carries the 10 MB turn back
        hosted->host().waitIdle(60s);
        state.SetIterationTime(std::chrono::duration<double>(counter.lastAt() - started).count());
        longestFrameMs = std::max(longestFrameMs,
                                  std::chrono::duration<double, std::milli>(hosted->host().loop().longestFrame()).count());
    }
    state.counters["longest_frame_ms"] = longestFrameMs;
}
BENCHMARK(BM_HugeReplyOnTheGameThread)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Events in batches of one frame each, every batch waiting for its replies;
// the host's console record is emptied after each, as a player's console
// scrolls, so only the host's and the plugin's own memory is measured.
bool narrateWithReplies(HostedPlugin& hosted, BotLineCounter& counter, int events) {
    constexpr int kBatch = 50;
    for (int done = 0; done < events; done += kBatch) {
        const std::size_t target = counter.count() + kBatch;
        narrateInOneFrame(hosted, kBatch);
        if (!counter.waitFor(target, 60s)) return false;
        hosted.clearOutput();
    }
    return hosted.host().waitIdle(10s);
}

void BM_Soak10000EventsWithReplies(benchmark::State& state) {
    constexpr int kWarmUp = 500;
    constexpr int kEvents = 10000;
    quiplark_bench::ServerProcess server(COMPLETION_SERVER_PATH);
    auto hosted = pluginAgainst(server.url());
    BotLineCounter counter(hosted->host().console());
    if (!narrateWithReplies(*hosted, counter, kWarmUp)) {
        state.SkipWithError("warm-up replies missing");
        return;
    }
    const long startKb = residentKb();
    for (auto _ : state) {
        if (!narrateWithReplies(*hosted, counter, kEvents)) {
            state.SkipWithError("replies missing");
            return;
        }
    }
    const long endKb = residentKb();
    const auto history = nlohmann::json::parse(hosted->value("message_json_string"));
    state.counters["rss_start_kb"] = static_cast<double>(startKb);
    state.counters["rss_end_kb"] = static_cast<double>(endKb);
    state.counters["rss_growth_kb"] = static_cast<double>(endKb - startKb);
    state.counters["replies"] = static_cast<double>(counter.count() - kWarmUp);
    state.counters["history_messages"] = static_cast<double>(history.size());
}
BENCHMARK(BM_Soak10000EventsWithReplies)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
