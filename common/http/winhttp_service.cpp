// The HTTP service on WinHTTP (Windows), with the behaviour of the libcurl
// service (curl_service.cpp) behind the same interface.
//
// Each request is one blocking WinHTTP exchange on a worker thread of its
// own; one service thread runs every callback and enforces the time limit.
// A request that is cancelled or overdue is abandoned rather than
// interrupted: closing a WinHTTP handle does not end a blocked call
// everywhere (under wine it does not), so its worker finishes on its own,
// bounded by the timeouts set on its handles, and what it got is thrown away.
// Workers share only a mailbox with the service, so one may outlive it, and
// nothing the caller gave (callback, progress observer) is touched once its
// request is dropped. The bookkeeping (epochs, the callback running, the
// header policy, the time limit) is the ledger's (request_ledger.h).
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/http/http_service.h"
#include "common/http/request_ledger.h"

namespace common {
namespace {

using Clock = std::chrono::steady_clock;
using ProgressObserver = decltype(HttpRequest::progress);

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

// The texts of the errors a local server gives most, for systems whose
// winhttp.dll has no message table (wine's).
const char* knownErrorText(DWORD code) {
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset or terminated";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server response could not be parsed";
    default: return nullptr;
    }
}

// "WinHTTP error 12029: A connection with the server could not be established".
std::string describeError(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = "WinHTTP error " + std::to_string(code);
    if (length > 0 && text) {
        std::wstring wide(text, length);
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
        message += ": " + narrow(wide);
    } else if (const char* known = knownErrorText(code)) {
        message += ": ";
        message += known;
    }
    if (text) LocalFree(text);
    return message;
}

// Closes a WinHTTP handle when it goes.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

// The caller's progress observer, shared by the worker and the service until
// the request is dropped or delivered; after release() it is never called.
class ProgressRelay {
public:
    explicit ProgressRelay(ProgressObserver observer) : observer_(std::move(observer)) {}

    void report(double dlTotal, double dlNow, double ulTotal, double ulNow) {
        std::lock_guard lock(mutex_);
        if (!observer_) return;
        try {
            observer_(dlTotal, dlNow, ulTotal, ulNow);
        } catch (...) {
            // A progress observer's fault does not end the request.
        }
    }

    // Waits for a report in progress; the caller destroys the observer.
    ProgressObserver release() {
        std::lock_guard lock(mutex_);
        return std::move(observer_);
    }

private:
    std::mutex mutex_;
    ProgressObserver observer_;
};

// Everything a worker needs for one exchange, owned by the worker.
struct Job {
    std::string url;
    std::string verb;
    std::vector<std::string> headerLines;  // the ledger's
    std::string body;
    std::chrono::milliseconds timeout{0};
    std::chrono::milliseconds silence{0};  // each wait for data; `timeout` when zero
    std::size_t maxBodyBytes = 0;
    std::shared_ptr<ProgressRelay> progress;
};

// How an exchange ended: the answer, or a failure (status 0, empty body)
// with its kind and the words for it.
struct Outcome {
    HttpAnswer answer;
    bool answerBegun = false;  // the status line had come
    std::string failure;       // empty when an answer came
};

Outcome failed(std::string why, Outcome outcome = {}, HttpFailure kind = HttpFailure::kUnreachable) {
    if (outcome.answerBegun && kind != HttpFailure::kTooLarge) kind = HttpFailure::kBrokenOff;
    outcome.answer = HttpAnswer{};
    outcome.answer.failure = kind;
    outcome.answer.reason = why;
    outcome.failure = std::move(why);
    return outcome;
}

Outcome failedCall(const char* call, Outcome outcome = {}) {
    const DWORD code = GetLastError();
    const HttpFailure kind = code == ERROR_WINHTTP_TIMEOUT ? HttpFailure::kTimedOut : HttpFailure::kUnreachable;
    return failed(std::string(call) + ": " + describeError(code), std::move(outcome), kind);
}

// The request's header lines as one block.
std::wstring headerBlock(const Job& job) {
    std::wstring block;
    for (const std::string& line : job.headerLines) block += widen(line + "\r\n");
    return block;
}

struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring pathAndQuery;
};

std::optional<Target> parseUrl(const std::string& url) {
    const std::wstring wide = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    Target target;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // A fragment names a place in the answer; it is never sent.
    if (auto hash = target.pathAndQuery.find(L'#'); hash != std::wstring::npos) target.pathAndQuery.resize(hash);
    if (target.pathAndQuery.empty() || target.pathAndQuery[0] != L'/') target.pathAndQuery.insert(0, L"/");
    return target;
}

// The announced body length, if the answer has one.
std::optional<std::uint64_t> contentLength(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    return std::wcstoull(text, nullptr, 10);
}

// The answer's Content-Type, empty when it has none.
std::string contentType(HINTERNET request) {
    wchar_t text[256] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    return narrow(std::wstring(text, size / sizeof(wchar_t)));
}

// Reads the whole body, refusing more than the cap and a body cut short.
Outcome readAnswer(HINTERNET request, const Job& job, Outcome outcome) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failedCall("WinHttpQueryHeaders", std::move(outcome));
    outcome.answerBegun = true;
    const auto announced = contentLength(request);
    const std::string tooLarge = "the answer is larger than " + std::to_string(job.maxBodyBytes) + " bytes";
    if (announced && *announced > job.maxBodyBytes) return failed(tooLarge, std::move(outcome), HttpFailure::kTooLarge);
    const double uploaded = static_cast<double>(job.body.size());
    const double expected = announced ? static_cast<double>(*announced) : 0.0;

    std::string body;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) return failedCall("WinHttpQueryDataAvailable", std::move(outcome));
        if (available == 0) break;
        if (body.size() + available > job.maxBodyBytes) return failed(tooLarge, std::move(outcome), HttpFailure::kTooLarge);
        const std::size_t start = body.size();
        body.resize(start + available);
        DWORD read = 0;
        if (!WinHttpReadData(request, body.data() + start, available, &read)) return failedCall("WinHttpReadData", std::move(outcome));
        body.resize(start + read);
        if (read == 0) break;
        if (job.progress) job.progress->report(expected, static_cast<double>(body.size()), uploaded, uploaded);
    }
    if (announced && body.size() != *announced)
        return failed("the answer was cut short: " + std::to_string(body.size()) + " of " + std::to_string(*announced) +
                          " bytes",
                      std::move(outcome));
    outcome.answer.status = static_cast<int>(status);
    outcome.answer.contentType = contentType(request);
    outcome.answer.body = std::move(body);
    return outcome;
}

// The WinHTTP session every request of a service goes through, so that
// WinHTTP keeps connections open for the next request to the same server
// (a TLS handshake to a hosted service is not paid each time).
struct Session {
    // The service talks to the local completion server: no system proxy.
    InternetHandle handle{WinHttpOpen(L"quiplark-host", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0)};
    DWORD openError = handle ? 0 : GetLastError();
};

// One blocking exchange with the server. Every phase (name lookup, connect,
// send, each wait for data) is bounded by the request's timeout.
Outcome perform(const Session& session, const Job& job) {
    Outcome outcome;
    const auto target = parseUrl(job.url);
    if (!target) return failed("not an http or https URL");
    const std::wstring headers = headerBlock(job);
    const std::wstring verb = widen(job.verb.empty() ? std::string("POST") : job.verb);

    if (!session.handle) return failed("WinHttpOpen: " + describeError(session.openError));
    InternetHandle connection(WinHttpConnect(session.handle.get(), target->host.c_str(), target->port, 0));
    if (!connection) return failedCall("WinHttpConnect", std::move(outcome));
    InternetHandle request(WinHttpOpenRequest(connection.get(), verb.c_str(), target->pathAndQuery.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return failedCall("WinHttpOpenRequest", std::move(outcome));
    const auto limit = static_cast<int>(job.timeout.count());
    const auto silence = job.silence.count() > 0 ? static_cast<int>(std::min(job.silence, job.timeout).count()) : limit;
    WinHttpSetTimeouts(request.get(), limit, limit, limit, silence);
    // Redirects are not followed, as with the libcurl service.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);

    const auto bodySize = static_cast<DWORD>(job.body.size());
    void* body = bodySize ? const_cast<char*>(job.body.data()) : WINHTTP_NO_REQUEST_DATA;
    if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()), body, bodySize, bodySize, 0))
        return failedCall("WinHttpSendRequest", std::move(outcome));
    if (job.progress) job.progress->report(0, 0, bodySize, bodySize);
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return failedCall("WinHttpReceiveResponse", std::move(outcome));
    return readAnswer(request.get(), job, std::move(outcome));
}

// What workers and the service share: the session, the lock over the
// service's state, the service thread's wake-up and the outcomes of finished
// exchanges.
struct Mailbox {
    Session session;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::pair<std::uint64_t, Outcome>> finished;
};

void runWorker(const std::shared_ptr<Mailbox>& mailbox, std::uint64_t id, const Job& job) {
    Outcome outcome;
    try {
        outcome = perform(mailbox->session, job);
    } catch (const std::exception& error) {
        outcome = failed(error.what());
    }
    {
        std::lock_guard lock(mailbox->mutex);
        mailbox->finished.emplace_back(id, std::move(outcome));
    }
    mailbox->wake.notify_all();
}

class WinHttpService final : public HttpService {
public:
    explicit WinHttpService(HttpOptions options)
        : options_(std::move(options)), mailbox_(std::make_shared<Mailbox>()), ledger_(options_) {
        service_ = std::thread([this] { run(); });
    }

    ~WinHttpService() override {
        cancelAll();
        {
            std::lock_guard lock(mailbox_->mutex);
            stopping_ = true;
        }
        mailbox_->wake.notify_all();
        service_.join();
    }

    WinHttpService(const WinHttpService&) = delete;
    WinHttpService& operator=(const WinHttpService&) = delete;

    void send(HttpRequest request, Callback callback) override {
        exchange(std::move(request), RequestLedger::answerOnly(std::move(callback)));
    }

    RequestId exchange(HttpRequest request, AnswerCallback callback) override {
        Job job;
        job.url = std::move(request.url);
        job.verb = std::move(request.verb);
        std::vector<std::string> leftOut;
        job.headerLines = RequestLedger::headerLines(request, leftOut);
        job.body = std::move(request.body);
        job.timeout = RequestLedger::timeLimit(options_);
        job.silence = options_.silenceTimeout;
        job.maxBodyBytes = options_.maxBodyBytes;
        if (request.progress) job.progress = std::make_shared<ProgressRelay>(std::move(request.progress));

        std::uint64_t id = 0;
        {
            std::lock_guard lock(mailbox_->mutex);
            id = ++lastId_;
            Pending& pending = pending_[id];
            pending.callback = std::move(callback);
            pending.progress = job.progress;
            pending.url = job.url;
            pending.leftOut = std::move(leftOut);
            pending.deadline = Clock::now() + job.timeout;
            pending.epoch = ledger_.admit();
        }
        startWorker(id, std::move(job));
        mailbox_->wake.notify_all();
        return id;
    }

    // The worker runs on (see above); what it gets is thrown away.
    void abandon(RequestId id) override {
        std::optional<Pending> dropped;
        {
            std::lock_guard lock(mailbox_->mutex);
            const auto it = pending_.find(id);
            if (it == pending_.end()) return;
            dropped = std::move(it->second);
            pending_.erase(it);
            ledger_.abandoned(dropped->epoch);
        }
        if (dropped->progress) dropped->progress->release();
    }

    std::size_t inFlight() const override {
        std::lock_guard lock(mailbox_->mutex);
        return ledger_.inFlight();
    }

    void cancelAll() override {
        std::map<std::uint64_t, Pending> dropped;
        std::unique_lock lock(mailbox_->mutex);
        dropped.swap(pending_);
        const std::uint64_t epoch = ledger_.cancel();
        ledger_.droppedBefore(epoch);  // what the workers still do is thrown away
        lock.unlock();
        // The workers may run on; the caller's observers and callbacks go now.
        for (auto& [id, pending] : dropped)
            if (pending.progress) pending.progress->release();
        dropped.clear();
        lock.lock();
        ledger_.awaitCancelled(lock, epoch);
    }

private:
    // A request between send() and its callback; the service's side of it.
    struct Pending {
        AnswerCallback callback;
        std::shared_ptr<ProgressRelay> progress;
        std::string url;
        std::vector<std::string> leftOut;  // header lines left out, told at delivery
        Clock::time_point deadline;
        std::uint64_t epoch = 0;
    };

    void startWorker(std::uint64_t id, Job job) {
        try {
            std::thread([mailbox = mailbox_, id, job = std::move(job)] { runWorker(mailbox, id, job); }).detach();
        } catch (const std::system_error& error) {
            std::lock_guard lock(mailbox_->mutex);
            mailbox_->finished.emplace_back(id, failed(std::string("cannot start a request: ") + error.what()));
        }
    }

    void run() {
        std::unique_lock lock(mailbox_->mutex);
        ledger_.serviceThreadStarted();
        while (!stopping_) {
            if (!mailbox_->finished.empty()) {
                auto [id, outcome] = std::move(mailbox_->finished.front());
                mailbox_->finished.erase(mailbox_->finished.begin());
                auto it = pending_.find(id);
                if (it == pending_.end()) continue;  // dropped or overdue: thrown away
                Pending pending = std::move(it->second);
                pending_.erase(it);
                deliver(lock, std::move(pending), std::move(outcome));
                continue;
            }
            const auto now = Clock::now();
            auto overdue = std::find_if(pending_.begin(), pending_.end(), [&](const auto& entry) { return entry.second.deadline <= now; });
            if (overdue != pending_.end()) {
                Pending pending = std::move(overdue->second);
                pending_.erase(overdue);
                deliver(lock, std::move(pending), failed("timed out", {}, HttpFailure::kTimedOut));
                continue;
            }
            waitForWork(lock);
        }
    }

    void waitForWork(std::unique_lock<std::mutex>& lock) {
        auto next = Clock::time_point::max();
        for (const auto& [id, pending] : pending_) next = std::min(next, pending.deadline);
        if (next == Clock::time_point::max()) {
            mailbox_->wake.wait(lock);
        } else {
            mailbox_->wake.wait_until(lock, next);
        }
    }

    // Called with the lock held and the request out of pending_.
    void deliver(std::unique_lock<std::mutex>& lock, Pending pending, Outcome outcome) {
        ledger_.deliver(lock, pending.epoch, [&] {
            if (pending.progress) pending.progress->release();
            for (const std::string& line : pending.leftOut) ledger_.report(line);
            if (!outcome.failure.empty()) ledger_.reportFailure(pending.url, outcome.failure);
            ledger_.runCallback(pending.callback, std::move(outcome.answer));
        });
    }

    const HttpOptions options_;
    const std::shared_ptr<Mailbox> mailbox_;
    std::thread service_;

    // Under mailbox_->mutex.
    RequestLedger ledger_;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t lastId_ = 0;
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<HttpService> makeHttpService(HttpOptions options) {
    return std::make_unique<WinHttpService>(std::move(options));
}

}  // namespace common
