// The --latest-only gate (see latest_only.h).
#include "relay/request/latest_only.h"

#include <utility>

namespace relay {

void LatestOnlyGate::whenTurn(Turn turn) {
    Turn superseded;
    bool goesNow = false;
    {
        std::lock_guard lock(mutex_);
        goesNow = !upstream_ && !waiting_;
        if (goesNow) upstream_ = true;
        else superseded = std::exchange(waiting_, std::move(turn));
    }
    // Told outside the lock: a turn may start or end another.
    if (goesNow) turn(true);
    if (superseded) superseded(false);
}

void LatestOnlyGate::finished() {
    Turn next;
    {
        std::lock_guard lock(mutex_);
        next = std::exchange(waiting_, nullptr);
        upstream_ = static_cast<bool>(next);
    }
    if (next) next(true);
}

}  // namespace relay
