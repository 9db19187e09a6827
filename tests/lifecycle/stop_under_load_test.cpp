// Stopping the host while many requests are in flight and reply tasks wait
// behind the stop: the plugin is destroyed (or its module unloaded) and no
// callback or task reaches it afterwards (AddressSanitizer sees any that
// does), the stop cancels rather than waits for the server, and the host
// carries on, or exits, within its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "completion_server.h"
#include "plugin/Quiplark.h"
#include "tests/support/programs.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far beyond any stop's bound: a stop that waited for the server would show.
constexpr auto kHttpTimeout = 120s;
constexpr auto kStopBound = 20s;
constexpr std::size_t kRequests = 40;

standin::HostOptions hostOptionsFor(const CompletionServer& server) {
    standin::HostOptions options = quietHostOptions();
    options.server = server.url();
    options.http.timeout = kHttpTimeout;
    options.http.diagnostics = [](const std::string&) {};
    return options;
}

// Holds the game thread in one work item until released.
class GameThreadGate {
public:
    explicit GameThreadGate(standin::GameLoop& loop) {
        auto held = std::make_shared<std::promise<void>>();
        std::future<void> started = held->get_future();
        loop.post([held, opened = opened_.get_future().share()] {
            held->set_value();
            opened.wait();
        });
        started.wait();
    }
    ~GameThreadGate() { open(); }
    void open() {
        if (!isOpen_) opened_.set_value();
        isOpen_ = true;
    }

private:
    std::promise<void> opened_;
    bool isOpen_ = false;
};

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// How many answers the server lets through before the stop, by round: none,
// some, all of them.
class StopUnderLoadTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        server_.start();
        server_.holdAnswers();
        host_ = std::make_unique<standin::Host>(hostOptionsFor(server_));
    }

    // Of the requests, `answered` get a reply once the server lets answers
    // through; the rest never do.
    void sendRequests(std::size_t answered) {
        for (std::size_t i = 0; i < kRequests; ++i) {
            server_.queue(i < answered ? Reply::ok("Reply " + std::to_string(i))
                                       : Reply::withFault(Reply::Fault::kNeverAnswer));
        }
        host_->runLine("match_start Ada Zephyr");
        for (std::size_t i = 0; i < kRequests; ++i) host_->runLine("SendMessage line " + std::to_string(i));
        ASSERT_TRUE(server_.waitForRequests(kRequests, 30s));
    }

    // With the game thread held: starts `stop` on its own thread, waits until
    // its work item is queued, lets the `answered` replies through so their
    // tasks queue behind it, then opens the game thread. Returns how long the
    // stop took.
    Clock::duration stopWithTasksBehind(const std::function<void()>& stop, std::size_t answered) {
        // The stop may be the host's destruction, which cannot end before the
        // gate opens: until then the loop is there, though host_ may be empty.
        standin::GameLoop& loop = host_->loop();
        auto gate = std::make_unique<GameThreadGate>(loop);
        const std::size_t pendingBefore = loop.pending();
        const auto started = Clock::now();
        std::thread stopper(stop);
        EXPECT_TRUE(waitUntil([&] { return loop.pending() > pendingBefore; }, 10s)) << "the stop was not queued";
        server_.releaseAnswers();
        // Replies handled on the HTTP thread now queue their tasks behind the stop.
        EXPECT_TRUE(waitUntil([&] { return loop.pending() >= pendingBefore + 1 + answered; }, 20s))
            << "not every answered reply queued its task";
        gate->open();
        stopper.join();
        return Clock::now() - started;
    }

    CompletionServer server_;
    std::unique_ptr<standin::Host> host_;
};

TEST_P(StopUnderLoadTest, UnloadingTheModuleLeavesNothingToCallIt) {
    common::Done loaded = host_->loadPlugin(builtModulePath());
    ASSERT_TRUE(loaded) << loaded.error();
    sendRequests(GetParam());
    const auto took = stopWithTasksBehind([&] { host_->unloadPlugin(); }, GetParam());
    EXPECT_LT(took, kStopBound);
    EXPECT_FALSE(host_->plugin());
    EXPECT_EQ(host_->module(), nullptr);
    EXPECT_EQ(host_->http().inFlight(), 0u);
    EXPECT_EQ(host_->loop().pending(), 0u);

    // Nothing reaches the console any more.
    const std::size_t linesAtStop = host_->console().lines().size();
    host_->loop().waitFrames(10);
    EXPECT_EQ(host_->console().lines().size(), linesAtStop);

    // The host goes on: the module loads again and talks to the server.
    loaded = host_->loadPlugin(builtModulePath());
    ASSERT_TRUE(loaded) << loaded.error();
    host_->console().clear();
    host_->runLine("match_start Ada Zephyr");
    host_->runLine("SendMessage again");
    ASSERT_TRUE(host_->waitIdle(30s));
    bool answered = false;
    for (const auto& line : host_->console().chatLines()) answered = answered || line.sender == "Zephyr";
    EXPECT_TRUE(answered);
}

TEST_P(StopUnderLoadTest, DestroyingTheHostDestroysThePluginFirst) {
    auto plugin = std::make_shared<Quiplark>();
    std::weak_ptr<Quiplark> watch = plugin;
    host_->adoptPlugin(std::move(plugin));
    sendRequests(GetParam());
    const auto took = stopWithTasksBehind([&] { host_.reset(); }, GetParam());
    EXPECT_LT(took, kStopBound);
    EXPECT_TRUE(watch.expired());
}

std::string answeredName(const ::testing::TestParamInfo<std::size_t>& answered) {
    return "answered_" + std::to_string(answered.param);
}

INSTANTIATE_TEST_SUITE_P(AnswersBeforeTheStop, StopUnderLoadTest, ::testing::Values(0u, 7u, kRequests), answeredName);

// The program: input ends while every request is still unanswered; it waits
// its idle bound, says so, stops the plugin and exits normally, long before
// its HTTP timeout would have ended the requests.
TEST(HostProgramStopTest, ExitsWithinItsBoundWhileRequestsHang) {
    CompletionServer server;
    server.start();
    server.holdAnswers();
    std::string input = "match_start Ada Zephyr\n";
    for (std::size_t i = 0; i < kRequests; ++i) input += "SendMessage line " + std::to_string(i) + "\n";
    const auto started = Clock::now();
    const ProgramResult result =
        runProgram(builtHostPath(),
                   {"--no-config", "--server", server.url(), "--http-timeout",
                    std::to_string(std::chrono::milliseconds(kHttpTimeout).count()), "--idle-wait", "300"},
                   input);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("stopping with replies still outstanding"), std::string::npos) << result.err;
    EXPECT_EQ(server.requestCount(), kRequests);
    EXPECT_LT(took, kStopBound);
}

}  // namespace
}  // namespace quiplark_test
