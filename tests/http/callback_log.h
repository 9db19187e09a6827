// Collects what an HttpService's callbacks received, from any thread, and
// lets a test wait (bounded) for a number of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/http/http_service.h"

namespace quiplark_test {

struct CallbackResult {
    int status = -1;
    std::string body;
    std::thread::id thread;
};

class CallbackLog {
public:
    common::HttpService::Callback callback() {
        return [this](int status, std::string body) { add({status, std::move(body), std::this_thread::get_id()}); };
    }

    void add(CallbackResult result) {
        {
            std::lock_guard lock(mutex_);
            results_.push_back(std::move(result));
        }
        changed_.notify_all();
    }

    bool waitFor(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return results_.size() >= count; });
    }

    std::vector<CallbackResult> results() const {
        std::lock_guard lock(mutex_);
        return results_;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return results_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CallbackResult> results_;
};

// A completion request as the plugin makes it, to `origin` (the test server).
inline common::HttpRequest completionRequest(const std::string& origin, std::string body) {
    common::HttpRequest request;
    request.url = origin + "/v1/chat/completions";
    request.body = std::move(body);
    return request;
}

// Waits until `service` has nothing in flight, at most `bound`.
inline bool waitUntilIdle(const common::HttpService& service,
                          std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (service.inFlight() != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quiplark_test
