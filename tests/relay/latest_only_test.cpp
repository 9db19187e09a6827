// The --latest-only gate under many callers at once: never two upstream, and
// every caller gets an answer (its turn or its supersession).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "relay/request/latest_only.h"

namespace relay {
namespace {

TEST(LatestOnlyGate, NeverLetsTwoUpstreamAndAnswersEveryCaller) {
    LatestOnlyGate gate;
    std::atomic<int> upstream{0};
    std::atomic<int> most{0};
    std::atomic<int> sent{0};
    std::atomic<int> superseded{0};
    constexpr int kCallers = 8;
    constexpr int kEach = 200;
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                if (!gate.waitForTurn()) {
                    ++superseded;
                    continue;
                }
                const UpstreamTurn turn(&gate);
                const int now = ++upstream;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                --upstream;
                ++sent;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(sent + superseded, kCallers * kEach);
    EXPECT_GT(superseded.load(), 0);
    // Once all is answered the next one goes at once.
    EXPECT_TRUE(gate.waitForTurn());
    gate.finished();
}

TEST(LatestOnlyGate, OneAloneGoesEachTime) {
    LatestOnlyGate gate;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(gate.waitForTurn());
        gate.finished();
    }
}

}  // namespace
}  // namespace relay
