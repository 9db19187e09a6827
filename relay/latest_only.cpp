// The --latest-only gate (see latest_only.h).
#include "relay/latest_only.h"

namespace relay {

bool LatestOnlyGate::waitForTurn() {
    std::unique_lock lock(mutex_);
    if (!upstream_ && newestWaiting_ == 0) {
        upstream_ = true;
        return true;
    }
    const std::uint64_t mine = ++arrivals_;
    newestWaiting_ = mine;
    // The one that waited before this one sees it is no longer the newest.
    changed_.notify_all();
    changed_.wait(lock, [&] { return newestWaiting_ != mine || !upstream_; });
    if (newestWaiting_ != mine) return false;
    newestWaiting_ = 0;
    upstream_ = true;
    return true;
}

void LatestOnlyGate::finished() {
    {
        std::lock_guard lock(mutex_);
        upstream_ = false;
    }
    changed_.notify_all();
}

}  // namespace relay
