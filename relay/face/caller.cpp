// A caller waiting for its answer (see caller.h).
#include "relay/face/caller.h"

#include "relay/face/waiting.h"

namespace relay {

// Settles a request once: answered_ and gone_ are changed under one mutex and exclude each other,
// so the first of takeAnswer and hungUp wins and the other does nothing.
bool Caller::Waiting::takeAnswer() {
    std::lock_guard lock(mutex_);
    if (answered_ || gone_) return false;
    answered_ = true;
    left_ = nullptr;
    return true;
}

void Caller::Waiting::hungUp() {
    std::function<void()> left;
    {
        std::lock_guard lock(mutex_);
        if (answered_ || gone_) return;
        gone_ = true;
        left = std::move(left_);
    }
    // Run after the lock is released, since left may call gone() or whenGone(), which take the
    // same mutex.
    if (left) left();
}

bool Caller::Waiting::gone() {
    std::lock_guard lock(mutex_);
    return gone_;
}

void Caller::Waiting::whenGone(std::function<void()> left) {
    {
        std::lock_guard lock(mutex_);
        if (answered_) return;
        if (!gone_) {
            left_ = std::move(left);
            return;
        }
    }
    // Reached only when the caller had already gone.
    if (left) left();
}

void Caller::answer(CallerReply reply) const {
    if (waiting_->takeAnswer()) waiting_->send(std::move(reply));
}

bool Caller::gone() const { return waiting_->gone(); }

void Caller::whenGone(std::function<void()> left) const { waiting_->whenGone(std::move(left)); }

}  // namespace relay
