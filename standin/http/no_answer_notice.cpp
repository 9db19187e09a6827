// The host's notices for requests that got no answer (see no_answer_notice.h).
#include "standin/http/no_answer_notice.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace standin {

std::string originOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    // The search starts past the "://", so its slashes are not taken for the path. Without a path,
    // find gives npos and substr keeps the whole text.
    return url.substr(0, url.find('/', scheme + 3));
}

bool isSuperseded(int status, const std::string& body) {
    if (status != 409) return false;
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which fails
    // the is_object test below.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("error") || !parsed["error"].is_object()) return false;
    return parsed["error"].value("code", nlohmann::json()) == "superseded";
}

std::optional<std::string> NoAnswerNotices::noticeFor(const std::string& url, const common::HttpAnswer& answer) {
    std::lock_guard lock(mutex_);
    if (answer.failure == common::HttpFailure::kNone) {
        // An answer of any status counts here and makes the next refused connection worth telling
        // again.
        toldNothingListens_ = false;
        return std::nullopt;
    }
    if (answer.failure == common::HttpFailure::kUnreachable && common::nothingListens(answer.reason)) {
        // Sets the flag and reads its old value in one step. Other failures leave it set.
        if (std::exchange(toldNothingListens_, true)) return std::nullopt;
        return "nothing answers at " + originOf(url) + " (" + answer.reason +
               "), so the bot stays silent: start the relay (start-relay.bat, or ./start-relay.sh on Linux) and keep "
               "its window open, or name your server with --server. Told once until an answer comes.";
    }
    return "http: " + url + ": " + answer.reason;
}

}  // namespace standin
