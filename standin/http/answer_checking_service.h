// What came of each of the host's HTTP requests: a service that passes everything to
// the transport and tallies what came of it (http_figures.h), checking each
// answer (answer_trouble.h) and telling one that is not a completion as
// one notice in the server's words, and a request with no answer as
// no_answer_notice.h says, so a quiet bot is never a mystery. The transport
// should leave its failures to it (HttpOptions::reportFailures off).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/http/http_service.h"
#include "standin/http/http_figures.h"
#include "standin/http/no_answer_notice.h"

namespace standin {

class AnswerCheckingService : public common::HttpService {
public:
    // `notice` gets the line for each answer that is not a completion and
    // for requests not answered, on the inner service's thread; empty: no line.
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
    std::shared_ptr<NoAnswerNotices> noAnswer_ = std::make_shared<NoAnswerNotices>();
};

}  // namespace standin
