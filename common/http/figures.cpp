// The counting HTTP service and its exit line.
#include "common/http/figures.h"

#include "common/http/answer_trouble.h"

#include <algorithm>
#include <fmt/format.h>

namespace common {

// Wraps another HTTP service to tally what comes of its requests, and turns the tally into one
// line of text. A request is counted as sent before it is passed on; its callback later books it
// as answered or failed under the same mutex. The formatter works on a copied snapshot, so it
// needs no lock.
std::string formatHttpFigures(const HttpFigures& figures) {
    std::string line = fmt::format("http: {} request{}, {} answered, {} failed", figures.sent,
                                   figures.sent == 1 ? "" : "s", figures.answered, figures.failed);
    if (figures.inFlight > 0) line += fmt::format(", {} dropped", figures.inFlight);
    if (figures.answerMs.empty()) return line + ", no answer to time";
    std::vector<long long> times = figures.answerMs;
    std::sort(times.begin(), times.end());
    // An empty list has returned above, so the subtraction cannot wrap; 4 sorted times give index
    // 1, 5 give index 2.
    return line + fmt::format(", answer time median {} ms, max {} ms", times[(times.size() - 1) / 2], times.back());
}

CountingHttpService::CountingHttpService(std::unique_ptr<HttpService> inner, Notice notice)
    : inner_(std::move(inner)), notice_(std::move(notice)) {}

void CountingHttpService::send(CurlRequest request, Callback callback) {
    {
        std::lock_guard lock(tally_->mutex);
        ++tally_->figures.sent;
    }
    const auto sentAt = std::chrono::steady_clock::now();
    std::string url = request.url;
    // Captures the shared tally and copies, not `this`, so the callback uses no member of this
    // object.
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
        // Runs after the lock is released, so the notice or callback may call figures() without
        // deadlock.
        if (trouble && notice) notice(*trouble);
        if (callback) callback(status, std::move(body));
    });
}

HttpFigures CountingHttpService::figures() const {
    std::lock_guard lock(tally_->mutex);
    HttpFigures figures = tally_->figures;
    // Cannot go below zero, because sending is counted before any outcome.
    figures.inFlight = figures.sent - figures.answered - figures.failed;
    return figures;
}

}  // namespace common
