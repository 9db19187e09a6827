// The answer-checking HTTP service: each request's outcome, checked, told and counted.
#include "standin/http/answer_checking_service.h"

#include <chrono>
#include <optional>
#include <utility>

#include "standin/http/answer_trouble.h"

namespace standin {

AnswerCheckingService::AnswerCheckingService(std::unique_ptr<common::HttpService> inner, Notice notice)
    : inner_(std::move(inner)), notice_(std::move(notice)) {}

void AnswerCheckingService::send(common::HttpRequest request, Callback callback) {
    {
        std::lock_guard lock(tally_->mutex);
        // Counted before the exchange starts; an answer arriving at once on another thread would
        // otherwise be tallied ahead of its request.
        ++tally_->figures.sent;
    }
    const auto sentAt = std::chrono::steady_clock::now();
    std::string url = request.url;
    // The callback holds shared pointers and copies, not `this`, so it does not depend on this
    // object still existing.
    inner_->exchange(std::move(request), [tally = tally_, notice = notice_, noAnswer = noAnswer_, url = std::move(url), sentAt,
                                          callback = std::move(callback)](common::HttpAnswer answer) {
        const auto waited = std::chrono::steady_clock::now() - sentAt;
        const bool superseded = isSuperseded(answer.status, answer.body);
        std::optional<std::string> trouble = noAnswer->noticeFor(url, answer);
        // This replaces whatever noticeFor gave, and clears it when the answer is in order.
        if (answer.status != 0 && !superseded) trouble = answerTrouble(url, answer.status, answer.body);
        if (superseded) trouble = "a request was superseded: a newer one came while it waited (the relay's --latest-only), so it was not sent";
        {
            std::lock_guard lock(tally->mutex);
            // Tested first because a superseded request also has a trouble text and would count as
            // failed. Each answer raises exactly one counter.
            if (superseded) {
                ++tally->figures.superseded;
            } else if (answer.status == 0 || trouble) {
                ++tally->figures.failed;
            } else {
                ++tally->figures.answered;
                tally->figures.answerMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
            }
        }
        // The lock is released by now, so the notice and the callback may call figures() or send()
        // without deadlocking.
        if (trouble && notice) notice(*trouble);
        if (callback) callback(answer.status, std::move(answer.body));
    });
}

HttpFigures AnswerCheckingService::figures() const {
    std::lock_guard lock(tally_->mutex);
    HttpFigures figures = tally_->figures;
    // With 5 sent, 2 answered, 1 failed and 1 superseded, 1 is in flight.
    figures.inFlight = figures.sent - figures.answered - figures.failed - figures.superseded;
    return figures;
}

}  // namespace standin
