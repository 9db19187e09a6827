// The --latest-only gate and the turn the relay holds while a completion is
// upstream, used as relay_server.cpp uses them: turns told through whenTurn,
// each answered on a thread of its own, as the HTTP client answers, and given
// back by the answer and by the caller's hang-up both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay/request/latest_only.h"

namespace relay {
namespace {

// Many callers at once: never two upstream, and every caller gets an answer
// (its turn or its supersession).
TEST(LatestOnlyGate, NeverLetsTwoUpstreamAndAnswersEveryCaller) {
    LatestOnlyGate gate;
    std::atomic<int> upstream{0};
    std::atomic<int> most{0};
    std::atomic<int> sent{0};
    std::atomic<int> superseded{0};
    std::mutex answersMutex;
    std::vector<std::thread> answers;  // the "HTTP client's" threads
    constexpr int kCallers = 8;
    constexpr int kEach = 200;
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto answered = std::make_shared<std::promise<void>>();
                gate.whenTurn([&, answered](bool mayGo) {
                    if (!mayGo) {
                        ++superseded;
                        return answered->set_value();
                    }
                    auto turn = std::make_shared<HeldTurn>(&gate);
                    const int now = ++upstream;
                    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                    }
                    std::lock_guard lock(answersMutex);
                    answers.emplace_back([&, turn, answered] {
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                        --upstream;
                        ++sent;
                        answered->set_value();
                        turn->giveBack();  // the answer
                        turn->giveBack();  // and the caller's hang-up, which may come too
                    });
                });
                answered->get_future().wait();
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    std::lock_guard lock(answersMutex);
    for (std::thread& answer : answers) answer.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(sent + superseded, kCallers * kEach);
    EXPECT_GT(superseded.load(), 0);
}

// What each whenTurn was told, in order, as "go" or "superseded".
struct Told {
    std::vector<std::string> told;
    LatestOnlyGate::Turn recorder(std::string name) {
        return [this, name](bool mayGo) { told.push_back(name + (mayGo ? " goes" : " superseded")); };
    }
};

TEST(LatestOnlyGate, OneAloneGoesEachTimeItsTurnIsGivenBack) {
    LatestOnlyGate gate;
    Told seen;
    for (const char* name : {"first", "second", "third"}) {
        gate.whenTurn(seen.recorder(name));
        HeldTurn turn(&gate);
    }  // each given back as its turn goes out of scope
    EXPECT_EQ(seen.told, (std::vector<std::string>{"first goes", "second goes", "third goes"}));
}

// A completion's turn given back by its answer and again by its caller's
// hang-up frees the gate once: the completion that went next is still the
// only one upstream, and the one after it waits.
TEST(LatestOnlyGate, ATurnGivenBackTwiceFreesTheGateOnce) {
    LatestOnlyGate gate;
    Told seen;
    gate.whenTurn(seen.recorder("first"));
    HeldTurn first(&gate);
    gate.whenTurn(seen.recorder("second"));
    gate.whenTurn(seen.recorder("third"));  // supersedes the second
    first.giveBack();                       // the answer: the third goes
    HeldTurn third(&gate);
    first.giveBack();  // the hang-up: nothing more
    gate.whenTurn(seen.recorder("fourth"));
    EXPECT_EQ(seen.told, (std::vector<std::string>{"first goes", "second superseded", "third goes"}));
    third.giveBack();
    EXPECT_EQ(seen.told.back(), "fourth goes");
}

}  // namespace
}  // namespace relay
