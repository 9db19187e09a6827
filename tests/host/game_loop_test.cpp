// The game thread: queued work runs one item at a time on one thread, in
// order; Execute from any thread runs at the next frame; waiting on work
// that is dropped returns.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/game_loop.h"
#include "tests/host/probe_plugin.h"

namespace quiplark_test {
namespace {

// Drives the game loop with real threads and checks queue order, frame boundaries, dropped work,
// failures and the frame clock. GameThreadGate parks the game thread inside one item, so what a
// test queues meanwhile lands in a known later frame. Promises carry results back from the game
// thread. An empty runAndWait serves as a barrier: items run in order, so its return means that
// earlier work has run, unless a clear dropped it.
void ignoreNotices(const std::string&) {}

// Blocks the game thread inside one item until released, so the test knows
// which frame is running while it queues more.
class GameThreadGate {
public:
    explicit GameThreadGate(standin::GameLoop& loop) {
        // The item uses the gate through `this`, so the gate has to outlive it; the tests wait for
        // later work after release() before they end.
        loop.post([this, &loop] {
            entered_.set_value(loop.frames());
            released_.get_future().wait();
        });
        // Returns once the game thread is inside the item, so later posts queue behind it. The
        // loop must be running already, or this waits forever.
        frame_ = entered_.get_future().get();
    }
    // The number of frames finished before the blocked one.
    std::uint64_t frame() const { return frame_; }
    // Once per gate: a second set_value on the same promise throws std::future_error.
    void release() { released_.set_value(); }

private:
    std::promise<std::uint64_t> entered_;
    std::promise<void> released_;
    std::uint64_t frame_ = 0;
};

TEST(GameLoopTest, RunsWorkFromManyThreadsOneAtATimeOnOneThreadInOrder) {
    standin::GameLoop loop(240, 1.0, ignoreNotices);
    loop.start();
    constexpr int kThreads = 4, kItems = 300;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread::id> threads;
    std::atomic<int> running{0}, overlaps{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i)
                loop.post([&, t, i] {
                    // fetch_add gives the count before the addition, so anything but 0 means
                    // another item is still short of its fetch_sub.
                    if (running.fetch_add(1) != 0) ++overlaps;
                    {
                        // Needed although items should not overlap: if they did, the test would
                        // fail on its count instead of racing on the vectors.
                        std::lock_guard lock(mutex);
                        seen[t].push_back(i);
                        threads.push_back(std::this_thread::get_id());
                    }
                    running.fetch_sub(1);
                });
        });
    for (auto& poster : posters) poster.join();
    // The joins prove only that the 4 * 300 = 1200 items are queued; this empty one runs after
    // them, so the results can then be read without the mutex.
    loop.runAndWait([] {});

    EXPECT_EQ(overlaps, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kItems));
        for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[t][i], i) << "poster " << t;
    }
    for (std::thread::id id : threads) ASSERT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    loop.stop();
}

TEST(GameLoopTest, ExecuteFromAnotherThreadRunsAtTheNextFrame) {
    ProbeHost hosted;
    standin::GameLoop& loop = hosted.host->loop();
    GameThreadGate gate(loop);

    std::promise<std::pair<std::uint64_t, bool>> ran;
    GameWrapper* given = nullptr;
    std::thread other([&] {
        hosted.game->Execute([&](GameWrapper* game) {
            given = game;
            ran.set_value({loop.frames(), loop.isGameThread()});
        });
    });
    other.join();
    // The gate's item is already running and does not count; the one pending item is Execute's.
    EXPECT_EQ(loop.pending(), 1u);
    gate.release();

    auto [frame, onGameThread] = ran.get_future().get();
    // With 12 frames finished at the gate, the gate sits in the 13th, and this work must see 13.
    EXPECT_EQ(frame, gate.frame() + 1) << "the frame after the one running when Execute was called";
    EXPECT_TRUE(onGameThread);
    EXPECT_EQ(given, hosted.game.get());
}

TEST(GameLoopTest, WorkQueuedDuringAFrameWaitsForTheNext) {
    standin::GameLoop loop(240, 1.0, ignoreNotices);
    loop.start();
    std::uint64_t outer = 0, inner = 0;
    std::promise<void> done;
    loop.post([&] {
        outer = loop.frames();
        // If the loop kept going until its queue was empty, this would run in the same frame and
        // inner would equal outer.
        loop.post([&] {
            inner = loop.frames();
            done.set_value();
        });
    });
    done.get_future().wait();
    EXPECT_EQ(inner, outer + 1);
    loop.stop();
}

// The match clock: a long frame (the window drawn) must not slow it, so it
// counts the frames it held up. At 50 frames per second a frame held for
// 300 ms leaves it 15 short without that.
TEST(GameLoopTest, TheMatchClockCountsTheFramesALongOneHeldUpSoItKeepsToTheWall) {
    standin::GameLoop loop(50, 1.0, ignoreNotices);
    std::atomic<bool> heldOnce{false};
    loop.addFrameCallback([&] {
        if (loop.frames() == 5 && !heldOnce.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    const auto started = std::chrono::steady_clock::now();
    loop.start();
    std::this_thread::sleep_until(started + std::chrono::milliseconds(1200));
    // Read before frames(): a later reading can only be higher, so the last check gains nothing
    // from the gap.
    const std::uint64_t clock = loop.clockFrames();
    const std::uint64_t frames = loop.frames();
    loop.stop();
    EXPECT_TRUE(heldOnce);
    // 1200 ms at 50 per second is 60 frames; losing the 15 held up would leave 45, well under this
    // bound.
    EXPECT_GE(clock, 55u) << "60 frames are due by the wall clock";
    EXPECT_LE(clock, 62u);
    EXPECT_LT(frames, clock) << "the frames held up are counted, not run";
}

TEST(GameLoopTest, RunAndWaitReturnsWhenItsWorkIsDropped) {
    standin::GameLoop loop(240, 1.0, ignoreNotices);
    loop.start();
    GameThreadGate gate(loop);
    std::atomic<bool> ran{false};
    std::thread waiter([&] { loop.runAndWait([&] { ran = true; }); });
    while (loop.pending() == 0) std::this_thread::yield();
    // The loop above makes sure the item is queued, or this would drop nothing; the gate keeps it
    // from running first.
    loop.clearPending();
    waiter.join();  // hangs here if the dropped work's waiter is never woken
    gate.release();
    loop.runAndWait([] {});
    EXPECT_FALSE(ran);
    loop.stop();
}

TEST(GameLoopTest, ClearingDropsTheRestOfTheRunningFrame) {
    standin::GameLoop loop(240, 1.0, ignoreNotices);
    loop.start();
    GameThreadGate gate(loop);
    std::atomic<bool> ran{false};
    // Posted while the gate holds the thread, so this item and the next wait together for the same
    // later frame.
    loop.post([&] { loop.clearPending(); });
    loop.post([&] { ran = true; });
    gate.release();
    // This item may be queued before the clear runs and be dropped with the rest, which also ends
    // the wait. The second call covers that case.
    loop.runAndWait([] {});
    loop.runAndWait([] {});
    EXPECT_FALSE(ran) << "work queued before the clear, in the same frame, still ran";
    loop.stop();
}

TEST(GameLoopTest, WorkPostedAfterStopIsDroppedAndReleased) {
    standin::GameLoop loop(240, 1.0, ignoreNotices);
    loop.start();
    loop.stop();
    auto token = std::make_shared<int>(0);
    loop.post([token] {});
    EXPECT_EQ(loop.pending(), 0u);
    // The closure's copy of the token is gone, so the work was destroyed and not just left unrun.
    EXPECT_EQ(token.use_count(), 1);
    bool ranInline = false;
    loop.runAndWait([&] { ranInline = true; });
    EXPECT_TRUE(ranInline) << "with no game thread, runAndWait runs the work on the caller's";
}

TEST(GameLoopTest, RunAndWaitPassesTheWorksFailureOn) {
    standin::GameLoop loop(240, 1.0, ignoreNotices);
    loop.start();
    EXPECT_THROW(loop.runAndWait([] { throw std::runtime_error("boom"); }), std::runtime_error);
    loop.runAndWait([] {});  // the loop keeps going
    loop.stop();
}

TEST(GameLoopTest, AFailingItemIsReportedAsANoticeAndTheLoopGoesOn) {
    std::mutex mutex;
    std::vector<std::string> notices;
    // Declared after the mutex and the list its callback uses, so the loop is destroyed before
    // them.
    standin::GameLoop loop(240, 1.0, [&](const std::string& text) {
        std::lock_guard lock(mutex);
        notices.push_back(text);
    });
    loop.start();
    loop.post([] { throw std::runtime_error("boom"); });
    // An int is not a std::exception and has no what(), so its notice ends without a reason.
    loop.post([] { throw 42; });
    bool ranAfter = false;
    EXPECT_TRUE(loop.runAndWait([&] { ranAfter = true; }));
    EXPECT_TRUE(ranAfter);
    std::lock_guard lock(mutex);
    const std::vector<std::string> expected = {"a task failed on the game thread: boom",
                                               "a task failed on the game thread"};
    EXPECT_EQ(notices, expected);
}

}  // namespace
}  // namespace quiplark_test
