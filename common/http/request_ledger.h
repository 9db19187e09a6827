// The bookkeeping every HTTP back end shares, so that each keeps only its
// transport:
//  - which requests still count as in flight, by epochs: each request is
//    stamped with the epoch it was sent in, cancelAll() starts a new one, and
//    a callback runs only for a request of the current epoch;
//  - the callback running, and cancelAll()'s wait for it and for the back end
//    to let go of the requests it dropped;
//  - the service's own trouble reports (HttpOptions::diagnostics, or standard
//    error);
//  - what every request carries besides its own fields: the header policy
//    and the time limit.
// It leaves to the back end its queue, its threads and how it wakes them.
//
// The ledger lives under the back end's own lock (the one that also guards
// its queue), so counting a request and queueing it are one step: every
// member that is not static, report() and runCallback() excepted, wants that
// lock held, and the waits take it as their `lock`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/http/http_service.h"

namespace common {

class RequestLedger {
public:
    explicit RequestLedger(const HttpOptions& options) : options_(options) {}

    // On the service thread when it starts.
    void serviceThreadStarted() { serviceThread_ = std::this_thread::get_id(); }

    // Counts a request sent; returns the epoch to stamp it with.
    std::uint64_t admit() {
        ++inFlight_;
        return epoch_;
    }
    std::size_t inFlight() const { return inFlight_; }
    std::uint64_t epoch() const { return epoch_; }

    // Starts a new epoch: no request sent before counts any more. Returns it.
    std::uint64_t cancel() {
        inFlight_ = 0;
        return ++epoch_;
    }
    // One request of `epoch` was abandoned: it no longer counts.
    void abandoned(std::uint64_t epoch) {
        if (epoch == epoch_ && inFlight_ > 0) --inFlight_;
    }
    // The back end has let go of every request older than `epoch`.
    void droppedBefore(std::uint64_t epoch);
    // Waits until the back end has dropped the requests older than `epoch`
    // and no callback runs. Returns at once on the service thread (cancelAll()
    // from a callback): the thread drops the rest when the callback returns.
    void awaitCancelled(std::unique_lock<std::mutex>& lock, std::uint64_t epoch);

    // Hands a request's answer over, with the lock held on entry and return:
    // unless its epoch was cancelled, runs `handOver` with the lock released
    // (it reports the request's troubles and calls runCallback()), then counts
    // the request done and wakes a waiting cancelAll().
    template <class HandOver>
    void deliver(std::unique_lock<std::mutex>& lock, std::uint64_t epoch, HandOver&& handOver) {
        if (epoch != epoch_) return;  // cancelled
        callbackRunning_ = true;
        lock.unlock();
        std::forward<HandOver>(handOver)();
        lock.lock();
        callbackRunning_ = false;
        if (epoch == epoch_) --inFlight_;
        idle_.notify_all();
    }

    // Runs a request's callback, reporting anything it throws, and then
    // destroys it, so nothing it holds outlives the moment the request stops
    // counting as in flight.
    void runCallback(HttpService::AnswerCallback& callback, HttpAnswer answer) const;

    // send()'s callback as exchange() runs it: with the status and body.
    static HttpService::AnswerCallback answerOnly(HttpService::Callback callback);

    // Reports one of the service's own troubles through the options'
    // diagnostics, or on standard error when there is none or it throws.
    void report(const std::string& line) const;
    // The line for a request that got no answer, unless HttpOptions::reportFailures is off.
    void reportFailure(const std::string& url, const std::string& why) const;

    // The request's header lines ("Name: value"): a JSON content type unless
    // the request names its own; a line with a line break is left out, rather
    // than let it inject others, with a trouble line for each in `leftOut`.
    static std::vector<std::string> headerLines(const HttpRequest& request, std::vector<std::string>& leftOut);
    // True when headerLines() would leave one out.
    static bool leavesHeaderOut(const HttpRequest& request);

    // The time a request may take: the options', at least 1 ms (zero means no
    // bound at all to libcurl and WinHTTP) and at most what an int holds in
    // milliseconds (WinHTTP's timeouts).
    static std::chrono::milliseconds timeLimit(const HttpOptions& options);

private:
    const HttpOptions& options_;
    std::condition_variable idle_;
    std::thread::id serviceThread_;
    std::uint64_t epoch_ = 0;
    std::uint64_t droppedEpoch_ = 0;
    std::size_t inFlight_ = 0;
    bool callbackRunning_ = false;
};

}  // namespace common
