// --latest-only: at most one completion upstream at a time, and of those
// waiting only the newest, so the chat answers what just happened.
//  - a completion that finds none upstream goes at once;
//  - one that finds one upstream waits; a newer one arriving supersedes it,
//    and it is told so at once, before anything of it is sent;
//  - when the one upstream is answered, the newest waiting one goes.
// Not handled: the gate does not know callers; a waiting completion whose
// caller has gone still takes its turn when it comes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace relay {

class LatestOnlyGate {
public:
    // Blocks until this completion may go upstream (true; call finished()
    // once it is answered) or a newer one has come while it waited (false:
    // it must not be sent). Safe from any thread.
    bool waitForTurn();
    void finished();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool upstream_ = false;            // one completion is upstream
    std::uint64_t arrivals_ = 0;       // completions that had to wait, numbered
    std::uint64_t newestWaiting_ = 0;  // the number of the one that may go next; 0: none waits
};

// A turn taken from the gate, given back when it goes out of scope.
class UpstreamTurn {
public:
    explicit UpstreamTurn(LatestOnlyGate* gate) : gate_(gate) {}
    ~UpstreamTurn() {
        if (gate_) gate_->finished();
    }
    UpstreamTurn(const UpstreamTurn&) = delete;
    UpstreamTurn& operator=(const UpstreamTurn&) = delete;

private:
    LatestOnlyGate* gate_;
};

}  // namespace relay
