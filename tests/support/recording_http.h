// An HTTP service that sends nothing: it records each request and keeps its
// callback, so a test decides when and how each one is answered.
#pragma once

#include <mutex>
#include <vector>

#include "common/http/http_service.h"

namespace quiplark_test {

class RecordingHttp : public common::HttpService {
public:
    void send(common::HttpRequest request, Callback callback) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        callbacks_.push_back(std::move(callback));
    }
    std::size_t inFlight() const override {
        std::lock_guard lock(mutex_);
        std::size_t open = 0;
        for (const auto& callback : callbacks_) open += callback ? 1 : 0;
        return open;
    }
    void cancelAll() override {
        std::lock_guard lock(mutex_);
        for (auto& callback : callbacks_) callback = nullptr;
    }

    std::vector<common::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const common::HttpRequest& request : requests()) out.push_back(request.body);
        return out;
    }
    // Calls request `index`'s callback on the calling thread, once.
    void answer(std::size_t index, int status, std::string body) {
        Callback callback;
        {
            std::lock_guard lock(mutex_);
            callback = std::move(callbacks_.at(index));
            callbacks_.at(index) = nullptr;
        }
        if (callback) callback(status, std::move(body));
    }

private:
    mutable std::mutex mutex_;
    std::vector<common::HttpRequest> requests_;
    std::vector<Callback> callbacks_;
};

}  // namespace quiplark_test
