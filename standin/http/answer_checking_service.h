// What came of each of the host's HTTP requests: a service that passes
// everything to the transport, checks each answer (answer_trouble.h), tells
// one that is not a completion as one notice in the server's words, so a
// quiet bot is never a mystery, and counts what came of them all
// (http_figures.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/http/http_service.h"
#include "standin/http/http_figures.h"

namespace standin {

class AnswerCheckingService : public common::HttpService {
public:
    // `notice` gets the line for each answer that is not a completion, on
    // the inner service's thread; empty: no line.
    using Notice = std::function<void(const std::string& line)>;
    explicit AnswerCheckingService(std::unique_ptr<common::HttpService> inner, Notice notice = {});

    void send(common::HttpRequest request, Callback callback) override;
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
    std::unique_ptr<common::HttpService> inner_;
    Notice notice_;
};

}  // namespace standin
