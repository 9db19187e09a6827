// Counting an HTTP service's requests: a service that passes everything to
// another and tallies what came of it, for the line the host prints at exit:
//
//   http: 15 requests, 14 answered, 1 failed, answer time median 162 ms, max 655 ms
//
// An answer is a completion (answer_trouble.h); a failure is no answer
// (status 0: refused, timed out, cut) or one that is not a completion (an
// error status or body), which is also told as one notice in the server's
// words. Requests dropped at stop are neither and are told as "N dropped".
#pragma once

#include <chrono>
#include <functional>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/http/http_service.h"

namespace common {

struct HttpFigures {
    std::size_t sent = 0;
    std::size_t answered = 0;
    std::size_t failed = 0;
    std::size_t inFlight = 0;               // sent, no callback yet: dropped when the host stops
    std::vector<long long> answerMs;        // time from sending to each answer
};

// "http: N requests, N answered, N failed[, N dropped], answer time median X ms, max Y ms";
// the median of an even count is the lower of the two middle times.
std::string formatHttpFigures(const HttpFigures& figures);

class CountingHttpService : public HttpService {
public:
    // `notice` gets the line for each answer that is not a completion, on
    // the inner service's thread; empty: no line.
    using Notice = std::function<void(const std::string& line)>;
    explicit CountingHttpService(std::unique_ptr<HttpService> inner, Notice notice = {});

    void send(CurlRequest request, Callback callback) override;
    std::size_t inFlight() const override { return inner_->inFlight(); }
    void cancelAll() override { inner_->cancelAll(); }

    HttpFigures figures() const;

private:
    struct Tally {
        std::mutex mutex;
        HttpFigures figures;
    };

    // Shared with the callbacks, which run on the inner service's threads.
    std::shared_ptr<Tally> tally_ = std::make_shared<Tally>();
    std::unique_ptr<HttpService> inner_;
    Notice notice_;
};

}  // namespace common
