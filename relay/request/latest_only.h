// --latest-only: at most one completion upstream at a time, and of those
// waiting only the newest, so the chat answers what just happened.
//  - a completion that finds none upstream goes at once;
//  - one that finds one upstream waits; a newer one arriving supersedes it,
//    and it is told so at once, before anything of it is sent;
//  - when the one upstream is answered, the newest waiting one goes.
// Not handled: the gate does not know callers; a waiting completion whose
// caller has gone still takes its turn when it comes (and gives it back).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace relay {

class LatestOnlyGate {
public:
    // Told once whether this completion may go upstream (true; call
    // finished() once it is answered) or a newer one came while it waited
    // (false: it must not be sent).
    using Turn = std::function<void(bool mayGo)>;

    // `turn` runs here at once when none is upstream, else later on the
    // thread of the finished() or the newer arrival that decides. Safe from
    // any thread; no thread waits.
    void whenTurn(Turn turn);
    void finished();

private:
    std::mutex mutex_;
    bool upstream_ = false;  // one completion is upstream
    Turn waiting_;           // the newest waiting one, or empty
};

// A completion's turn upstream, given back once, by its answer or its
// caller's hang-up, whichever comes first (or when it goes out of scope).
// Without a gate (no --latest-only) it gives back nothing.
class HeldTurn {
public:
    explicit HeldTurn(LatestOnlyGate* gate) : gate_(gate) {}
    ~HeldTurn() { giveBack(); }
    HeldTurn(const HeldTurn&) = delete;
    HeldTurn& operator=(const HeldTurn&) = delete;
    void giveBack() {
        if (gate_ && !givenBack_.exchange(true)) gate_->finished();
    }

private:
    LatestOnlyGate* gate_;
    std::atomic<bool> givenBack_{false};
};

}  // namespace relay
