// What the host says when its completion address does not answer: when
// nothing listens there (the relay not started, the likeliest mistake), one
// notice naming the address and what to start, and no more until an answer
// has come; any other failure (no answer in time, an answer cut short) one
// line each, in the transport's words. A request the relay superseded
// (--latest-only) is no failure: a line of its own.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "common/http/http_service.h"

namespace standin {

// "http://127.0.0.1:5001" of "http://127.0.0.1:5001/v1/chat/completions".
std::string originOf(const std::string& url);

// The relay's answer to a request a newer one replaced (409, code "superseded").
bool isSuperseded(int status, const std::string& body);

class NoAnswerNotices {
public:
    // The notice for `answer` to a request to `url`, or none: none for an
    // answer, none for a second failure to connect in a row.
    std::optional<std::string> noticeFor(const std::string& url, const common::HttpAnswer& answer);

private:
    std::mutex mutex_;
    bool toldNothingListens_ = false;
};

}  // namespace standin
