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
        ++tally_->figures.sent;
    }
    const auto sentAt = std::chrono::steady_clock::now();
    std::string url = request.url;
    inner_->send(std::move(request), [tally = tally_, notice = notice_, url = std::move(url), sentAt,
                                      callback = std::move(callback)](int status, std::string body) {
        const auto waited = std::chrono::steady_clock::now() - sentAt;
        const std::optional<std::string> trouble =
            status == 0 ? std::nullopt : answerTrouble(url, status, body);
        {
            std::lock_guard lock(tally->mutex);
            if (status == 0 || trouble) {
                ++tally->figures.failed;
            } else {
                ++tally->figures.answered;
                tally->figures.answerMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
            }
        }
        if (trouble && notice) notice(*trouble);
        if (callback) callback(status, std::move(body));
    });
}

HttpFigures AnswerCheckingService::figures() const {
    std::lock_guard lock(tally_->mutex);
    HttpFigures figures = tally_->figures;
    figures.inFlight = figures.sent - figures.answered - figures.failed;
    return figures;
}

}  // namespace standin
