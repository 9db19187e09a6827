// A caller waiting for its answer: the handle the face gives its handler
// with each request. The handler answers once, from any thread, when it has
// the answer; meanwhile the face watches the caller's connection and says
// when the caller has hung up (see hang_up.h), so the work for it can be
// given up.
#pragma once

#include <functional>
#include <memory>

#include "relay/messages.h"

namespace relay {

class Caller {
public:
    // What the face shares with the handle: the state of one request.
    struct Waiting;

    explicit Caller(std::shared_ptr<Waiting> waiting) : waiting_(std::move(waiting)) {}

    // Sends the reply, the first time; later calls, and calls once the
    // caller has gone, do nothing. Any thread.
    void answer(CallerReply reply) const;
    // True once the caller has hung up without its answer.
    bool gone() const;
    // `left` runs once if the caller hangs up before it is answered: on a
    // face thread, or here at once when it has gone already. A later call
    // replaces it. Any thread.
    void whenGone(std::function<void()> left) const;

private:
    std::shared_ptr<Waiting> waiting_;
};

}  // namespace relay
