// The bookkeeping every HTTP back end shares (see request_ledger.h).
#include "common/http/request_ledger.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

#include "common/http/ascii.h"

namespace common {
namespace {

bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// headerLines() and leavesHeaderOut() share this test, so both agree on which headers go; an empty
// name is dropped too.
bool leftOut(const std::string& name, const std::string& value) {
    return name.empty() || hasLineBreak(name) || hasLineBreak(value);
}

}  // namespace

// Failure kind and reason are lost here: a send() caller sees only status 0 and an empty body.
HttpService::AnswerCallback RequestLedger::answerOnly(HttpService::Callback callback) {
    return [callback = std::move(callback)](HttpAnswer answer) { callback(answer.status, std::move(answer.body)); };
}

void RequestLedger::droppedBefore(std::uint64_t epoch) {
    // The maximum keeps a late report for an older epoch from undoing a newer one.
    droppedEpoch_ = std::max(droppedEpoch_, epoch);
    idle_.notify_all();
}

void RequestLedger::awaitCancelled(std::unique_lock<std::mutex>& lock, std::uint64_t epoch) {
    // Waiting here would deadlock: callbackRunning_ is cleared only once this thread's own
    // callback returns.
    if (std::this_thread::get_id() == serviceThread_) return;
    // The wait releases the lock, which deliver() must retake to clear callbackRunning_. A newer
    // drop also suffices: epoch 4 satisfies a waiter for 3.
    idle_.wait(lock, [&] { return droppedEpoch_ >= epoch && !callbackRunning_; });
}

// Nothing thrown may escape: deliver() must still retake the lock, clear callbackRunning_ and
// count the request done.
void RequestLedger::runCallback(HttpService::AnswerCallback& callback, HttpAnswer answer) const {
    try {
        callback(std::move(answer));
    } catch (const std::exception& error) {
        report(std::string("http: a request's callback threw: ") + error.what());
    } catch (...) {
        report("http: a request's callback threw");
    }
    // Reached after a throw as well; the reference makes this empty the caller's own object while
    // deliver() has the lock released.
    callback = nullptr;
}

void RequestLedger::report(const std::string& line) const {
    if (options_.diagnostics) {
        try {
            options_.diagnostics(line);
            return;
        } catch (...) {
            // fall back to standard error
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void RequestLedger::reportFailure(const std::string& url, const std::string& why) const {
    if (options_.reportFailures) report("http: " + url + ": " + why);
}

std::vector<std::string> RequestLedger::headerLines(const HttpRequest& request, std::vector<std::string>& leftOutLines) {
    std::vector<std::string> lines;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        if (leftOut(name, value)) {
            leftOutLines.push_back("http: header left out, it holds a line break: " + name);
            continue;
        }
        // Checked after the skip above, so a Content-Type dropped for its line break still gets
        // the JSON default.
        hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
        lines.push_back(name + ": " + value);
    }
    if (!hasContentType) lines.emplace_back("Content-Type: application/json");
    return lines;
}

bool RequestLedger::leavesHeaderOut(const HttpRequest& request) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [](const auto& header) { return leftOut(header.first, header.second); });
}

std::chrono::milliseconds RequestLedger::timeLimit(const HttpOptions& options) {
    // A timeout of 0 becomes 1 ms, and the upper bound lets perform() cast the count to int
    // without overflow.
    return std::clamp(options.timeout, std::chrono::milliseconds(1),
                      std::chrono::milliseconds(std::numeric_limits<int>::max()));
}

}  // namespace common
