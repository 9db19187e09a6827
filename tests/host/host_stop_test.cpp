// Stopping the plugin: before onUnload and the plugin's destruction the host
// drops its registrations, pending tasks and in-flight replies, so no
// callback ever reaches a destroyed plugin.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/host/probe_plugin.h"
#include "tests/support/recording_http.h"

namespace quiplark_test {
namespace {

const char* const kProbeFunction = "Function Probe.Game.Tick";

// What the host still held for the plugin when its onUnload ran.
struct LeftAtUnload {
    bool notifier = true;
    std::size_t hooks = 1;
    std::size_t pendingTasks = 1;
    std::size_t repliesInFlight = 1;
};

class HostStopTest : public ::testing::Test {
protected:
    HostStopTest() {
        auto http = std::make_unique<RecordingHttp>();
        http_ = http.get();
        host_->useHttpService(std::move(http));
        auto plugin = std::make_shared<ProbePlugin>();
        plugin->load = [this](ProbePlugin& self) { registerEverything(self); };
        // The host itself, also while host_ is being reset.
        plugin->unload = [this, host = host_.get()](ProbePlugin&) {
            left_.notifier = static_cast<bool>(host->registry().findNotifier("ProbeCommand"));
            left_.hooks = host->registry().hookCount(kProbeFunction);
            left_.pendingTasks = host->loop().pending();
            left_.repliesInFlight = host->http().inFlight();
        };
        plugin->destroyed = [this] { destroyed_ = true; };
        host_->adoptPlugin(plugin);
        game_ = plugin->gameWrapper;
    }

    // Every kind of callback the plugin can leave with the host; each one
    // counts a call that comes after the plugin is gone.
    void registerEverything(ProbePlugin& self) {
        self.cvarManager->registerNotifier("ProbeCommand", [this](std::vector<std::string>) { touch(); }, "", 0);
        self.gameWrapper->HookEventWithCallerPost<ServerWrapper>(kProbeFunction,
                                                                 [this](ServerWrapper, void*, std::string) { touch(); });
        self.cvarManager->registerCvar("probe_value", "").addOnValueChanged([this](std::string, CVarWrapper) { touch(); });
        HttpWrapper::SendCurlJsonRequest(CurlRequest{"http://127.0.0.1:9/v1", "", {}, "{}", {}, {}},
                                         [this](int, std::string) { touch(); });
        repostForever(*self.gameWrapper);
    }

    // A task that queues itself again each frame, so one is always pending.
    void repostForever(GameWrapper& game) {
        game.Execute([this](GameWrapper* again) {
            touch();
            repostForever(*again);
        });
    }

    void touch() {
        if (destroyed_) ++lateCalls_;
    }

    std::unique_ptr<standin::Host> host_ = std::make_unique<standin::Host>(quietHostOptions());
    RecordingHttp* http_ = nullptr;
    std::shared_ptr<GameWrapper> game_;
    LeftAtUnload left_;
    std::atomic<bool> destroyed_{false};
    std::atomic<int> lateCalls_{0};
};

TEST_F(HostStopTest, DropsEveryRegistrationTaskAndReplyBeforeUnloading) {
    host_->loop().waitFrames(3);
    ASSERT_EQ(http_->inFlight(), 1u);
    ASSERT_EQ(host_->registry().hookCount(kProbeFunction), 1u);

    host_->unloadPlugin();
    EXPECT_TRUE(destroyed_);
    EXPECT_FALSE(left_.notifier);
    EXPECT_EQ(left_.hooks, 0u);
    EXPECT_EQ(left_.pendingTasks, 0u);
    EXPECT_EQ(left_.repliesInFlight, 0u);
    EXPECT_FALSE(host_->plugin());

    // Everything that would have reached the plugin now reaches nothing.
    http_->answer(0, 200, "{}");
    ::testing::internal::CaptureStderr();
    host_->runLine("ProbeCommand");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("unknown command or variable: ProbeCommand"), std::string::npos) << errors;
    host_->loop().runAndWait([&] { host_->runGameFunction(kProbeFunction, {}); });
    host_->runLine("probe_value changed");
    host_->loop().waitFrames(3);
    EXPECT_EQ(lateCalls_, 0);
}

// A task queued from another thread just after the stop was queued lands in
// the same frame as the stop, behind it; it must be dropped with the rest.
TEST_F(HostStopTest, TaskQueuedBehindTheStopInTheSameFrameNeverRuns) {
    std::promise<void> release;
    std::promise<void> blocked;
    host_->loop().post([&] {
        blocked.set_value();
        release.get_future().wait();
    });
    blocked.get_future().wait();
    const std::size_t before = host_->loop().pending();  // the plugin's repeating task, or none yet

    std::thread stopper([&] { host_->unloadPlugin(); });
    while (host_->loop().pending() < before + 1) std::this_thread::yield();
    game_->Execute([this](GameWrapper*) { touch(); });
    release.set_value();
    stopper.join();
    host_->loop().waitFrames(3);

    EXPECT_TRUE(destroyed_);
    EXPECT_EQ(lateCalls_, 0);
}

TEST_F(HostStopTest, DestroyingTheHostUnloadsThePlugin) {
    host_->loop().waitFrames(3);
    host_.reset();
    EXPECT_TRUE(destroyed_);
    EXPECT_EQ(left_.pendingTasks, 0u);
    EXPECT_EQ(left_.repliesInFlight, 0u);
    EXPECT_EQ(lateCalls_, 0);
}

}  // namespace
}  // namespace quiplark_test
