// The face's side of a Caller (caller.h): one request between the moment it
// is handed on and its answer or its caller's hang-up, whichever is first.
#pragma once

#include <functional>
#include <mutex>

#include "relay/face/caller.h"

namespace relay {

struct Caller::Waiting {
    // Takes the reply to the connection's own thread; set by the face.
    std::function<void(CallerReply)> send;

    // Takes the answer (true) unless one came or the caller went first.
    bool takeAnswer();
    // The caller hung up: its handler's `left` runs, unless it was answered.
    void hungUp();
    bool gone();
    void whenGone(std::function<void()> left);

private:
    std::mutex mutex_;
    bool answered_ = false;
    bool gone_ = false;
    std::function<void()> left_;
};

}  // namespace relay
