// The HTTP transport on libcurl: every request is a transfer on one curl
// multi handle, driven by one service thread that also runs the callbacks.
//
// Why libcurl rather than cpp-httplib: one multi handle drives any number of
// transfers on one thread (cpp-httplib's client blocks a thread per request),
// each transfer carries its own total timeout, a transfer removed from the
// multi handle is cancelled at once without waiting on the server, and
// curl_multi_poll with curl_multi_wakeup lets the thread sleep until a socket,
// a timer or a new request needs it.
//
// A round trip costs little beyond libcurl's own: the multi handle keeps the
// connection for the next request, easy handles are kept and reused, and a
// thread with nothing in flight waits on a condition variable, which wakes it
// faster than curl_multi_wakeup does. A request sent while the thread waits
// so is started by send() itself: the thread's wake-up then overlaps the
// server's work instead of coming before the request leaves.
//
// Cancellation works by the ledger's epochs (request_ledger.h): cancelAll()
// starts a new epoch and waits until the service thread has dropped the older
// transfers and no callback is running. abandon() drops one transfer: its
// connection closes, which tells the server to stop.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/http/curl_failure.h"
#include "common/http/http_service.h"
#include "common/http/request_ledger.h"

namespace common {
namespace {

// Upper bound of one wait; curl shortens it for its own timers and a new
// request or cancelAll() ends it at once.
constexpr int kIdleWaitMs = 5000;

using Clock = std::chrono::steady_clock;

// Easy handles kept for later requests once theirs is done; more than one
// only when requests overlap.
constexpr std::size_t kMaxSpareHandles = 8;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request from send() to its callback. Owned by the service thread once
// taken from the queue.
struct Transfer {
    HttpRequest request;
    HttpService::AnswerCallback callback;
    HttpService::RequestId id = 0;
    std::uint64_t epoch = 0;
    std::string url;
    std::string response;
    std::size_t maxBodyBytes = 0;
    bool answerBegun = false;   // the status line has come
    Clock::time_point lastHeard;  // from the server: for HttpOptions::silenceTimeout
    curl_slist* headers = nullptr;
    CURL* easy = nullptr;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

// libcurl's write callback: keeps the body, refusing more than the cap.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    transfer->lastHeard = Clock::now();
    if (transfer->response.size() + bytes > transfer->maxBodyBytes) return 0;  // ends with CURLE_WRITE_ERROR
    try {
        transfer->response.append(data, bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

// libcurl's header callback: the answer has begun.
std::size_t noteHeader(char*, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->answerBegun = true;
    transfer->lastHeard = Clock::now();
    return size * count;
}

int reportProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        transfer->request.progress(static_cast<double>(dlTotal), static_cast<double>(dlNow),
                                            static_cast<double>(ulTotal), static_cast<double>(ulNow));
    } catch (...) {
        // A progress observer's fault does not end the request.
    }
    return 0;
}

class CurlHttpService final : public HttpService {
public:
    explicit CurlHttpService(HttpOptions options) : options_(std::move(options)), ledger_(options_) {
        initCurlOnce();
        multi_ = curl_multi_init();
        worker_ = std::thread([this] { run(); });
    }

    ~CurlHttpService() override {
        cancelAll();
        bool waitingForWork = false;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            waitingForWork = waitingForWork_;
        }
        wakeServiceThread(waitingForWork);
        worker_.join();
        curl_multi_cleanup(multi_);
    }

    CurlHttpService(const CurlHttpService&) = delete;
    CurlHttpService& operator=(const CurlHttpService&) = delete;

    void send(HttpRequest request, Callback callback) override {
        exchange(std::move(request), RequestLedger::answerOnly(std::move(callback)));
    }

    RequestId exchange(HttpRequest request, AnswerCallback callback) override {
        auto transfer = std::make_unique<Transfer>();
        transfer->request = std::move(request);
        transfer->callback = std::move(callback);
        bool waitingForWork = false;
        RequestId id = 0;
        {
            std::lock_guard lock(mutex_);
            transfer->epoch = ledger_.admit();
            transfer->id = id = ++lastId_;
            waitingForWork = waitingForWork_;
            const bool idle = waitingForWork && queued_.empty() && !stopping_;
            if (!idle || !startWhileIdle(transfer)) queued_.push_back(std::move(transfer));
        }
        wakeServiceThread(waitingForWork);
        return id;
    }

    // A queued transfer, or one running while the service thread waits for
    // work, is dropped here; otherwise the service thread drops it when it
    // wakes. What the transfer holds is destroyed outside the lock.
    void abandon(RequestId id) override {
        if (id == 0) return;
        std::unique_ptr<Transfer> dropped;
        {
            std::lock_guard lock(mutex_);
            const auto queued = std::find_if(queued_.begin(), queued_.end(), [&](const auto& transfer) { return transfer->id == id; });
            if (queued != queued_.end()) {
                dropped = std::move(*queued);
                queued_.erase(queued);
            } else if (waitingForWork_) {
                dropped = takeActive(id);
            } else {
                abandoned_.push_back(id);
                curl_multi_wakeup(multi_);
                return;
            }
            if (dropped) ledger_.abandoned(dropped->epoch);
        }
    }

    std::size_t inFlight() const override {
        std::lock_guard lock(mutex_);
        return ledger_.inFlight();
    }

    void cancelAll() override {
        std::vector<std::unique_ptr<Transfer>> dropped;
        std::unique_lock lock(mutex_);
        dropped.swap(queued_);
        const std::uint64_t epoch = ledger_.cancel();
        const bool waitingForWork = waitingForWork_;
        lock.unlock();
        wakeServiceThread(waitingForWork);
        lock.lock();
        ledger_.awaitCancelled(lock, epoch);
    }

private:
    using Completed = std::vector<std::pair<std::unique_ptr<Transfer>, CURLcode>>;

    void run() {
        {
            std::lock_guard lock(mutex_);
            ledger_.serviceThreadStarted();
        }
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> arrived;
            std::vector<RequestId> abandoned;
            std::uint64_t epoch = 0;
            bool stopping = false;
            {
                std::unique_lock lock(mutex_);
                if (active_.empty()) waitForWork(lock);
                arrived.swap(queued_);
                abandoned.swap(abandoned_);
                epoch = ledger_.epoch();
                stopping = stopping_;
            }
            dropOlderThan(epoch);
            dropAbandoned(abandoned, arrived);
            if (stopping) break;
            Completed completed;
            for (auto& transfer : arrived) start(std::move(transfer), completed);
            int running = 0;
            curl_multi_perform(multi_, &running);
            collectFinished(completed);
            collectSilent(completed);
            for (auto& [transfer, result] : completed) {
                deliver(*transfer, result);
                recycle(*transfer);
            }
            if (!active_.empty()) curl_multi_poll(multi_, nullptr, 0, pollWaitMs(), nullptr);
        }
        dropOlderThan(UINT64_MAX);
        for (CURL* easy : spareHandles_) curl_easy_cleanup(easy);
        spareHandles_.clear();
    }

    // With no transfer running libcurl has nothing to watch, so the thread
    // sleeps on a condition variable: waking it costs less than
    // curl_multi_wakeup's write to a socket pair and the poll that reads it.
    // While it waits, the state it alone uses otherwise (the multi handle,
    // active_, the spare handles) belongs to whoever holds mutex_: send()
    // starts a transfer there itself.
    void waitForWork(std::unique_lock<std::mutex>& lock) {
        waitingForWork_ = true;
        work_.wait(lock, [&] {
            return !queued_.empty() || !active_.empty() || stopping_ || ledger_.epoch() != droppedEpochSeen_;
        });
        waitingForWork_ = false;
    }

    // On the sending thread, with mutex_ held and the service thread waiting
    // for work: adds the transfer to the multi handle and lets libcurl send
    // the request at once, so it is on its way while the service thread wakes
    // to watch for the answer. False, `transfer` kept, when it could not be
    // started here; the service thread then starts it (and reports a failure)
    // as usual. So does a request with a progress observer or a header to
    // leave out: the observer and the report run on the service thread.
    bool startWhileIdle(std::unique_ptr<Transfer>& transfer) {
        const HttpRequest& request = transfer->request;
        if (request.progress || RequestLedger::leavesHeaderOut(request)) return false;
        bool added = false;
        try {
            added = activate(transfer);
        } catch (...) {
            // Out of memory: the service thread tries again and reports it.
        }
        if (!added) {
            recycle(*transfer);
            curl_slist_free_all(transfer->headers);
            transfer->headers = nullptr;
            return false;
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        return true;
    }

    // Ends the service thread's wait, whichever of the two it is in;
    // `waitingForWork` is waitingForWork_ read under the same lock as the
    // change the thread is woken for, so a thread about to wait sees the
    // change and one already waiting gets the notification.
    void wakeServiceThread(bool waitingForWork) {
        if (waitingForWork) {
            work_.notify_one();
        } else {
            curl_multi_wakeup(multi_);
        }
    }

    // Removes the transfers of cancelled epochs, then tells cancelAll().
    void dropOlderThan(std::uint64_t epoch) {
        if (epoch == droppedEpochSeen_) return;
        for (auto it = active_.begin(); it != active_.end();) {
            if (it->second->epoch < epoch) {
                curl_multi_remove_handle(multi_, it->first);
                recycle(*it->second);
                it = active_.erase(it);
            } else {
                ++it;
            }
        }
        droppedEpochSeen_ = epoch;
        std::lock_guard lock(mutex_);
        ledger_.droppedBefore(epoch);
    }

    // Out of the multi handle and active_, its easy handle recycled; null when
    // it is not there (answered already).
    std::unique_ptr<Transfer> takeActive(RequestId id) {
        const auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& entry) { return entry.second->id == id; });
        if (it == active_.end()) return nullptr;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        curl_multi_remove_handle(multi_, it->first);
        active_.erase(it);
        recycle(*transfer);
        return transfer;
    }

    // On the service thread: the transfers abandon() left to it, whether just
    // arrived or running.
    void dropAbandoned(const std::vector<RequestId>& ids, std::vector<std::unique_ptr<Transfer>>& arrived) {
        std::vector<std::unique_ptr<Transfer>> dropped;
        for (const RequestId id : ids) {
            const auto waiting = std::find_if(arrived.begin(), arrived.end(), [&](const auto& transfer) { return transfer->id == id; });
            if (waiting != arrived.end()) {
                dropped.push_back(std::move(*waiting));
                arrived.erase(waiting);
            } else if (auto running = takeActive(id)) {
                dropped.push_back(std::move(running));
            }
        }
        if (dropped.empty()) return;
        std::lock_guard lock(mutex_);
        for (const auto& transfer : dropped) ledger_.abandoned(transfer->epoch);
    }

    void start(std::unique_ptr<Transfer> transfer, Completed& completed) {
        if (!activate(transfer)) completed.emplace_back(std::move(transfer), CURLE_FAILED_INIT);
    }

    // Configures the transfer and hands it to the multi handle, moving it
    // into active_; false, `transfer` kept, when either step fails.
    bool activate(std::unique_ptr<Transfer>& transfer) {
        if (!configure(*transfer) || curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) return false;
        CURL* easy = transfer->easy;
        active_.emplace(easy, std::move(transfer));
        return true;
    }

    bool configure(Transfer& transfer) {
        transfer.easy = takeHandle();
        if (transfer.easy == nullptr) return false;
        transfer.url = transfer.request.url;
        transfer.maxBodyBytes = options_.maxBodyBytes;
        transfer.lastHeard = Clock::now();
        const HttpRequest& request = transfer.request;
        CURL* easy = transfer.easy;

        curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(RequestLedger::timeLimit(options_).count()));
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBodyBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, noteHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        if (request.verb == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            if (!request.verb.empty() && request.verb != "POST") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
            } else {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
            }
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
        transfer.headers = buildHeaders(request);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
        if (request.progress) {
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        }
        return true;
    }

    // The ledger's header lines, and no "Expect: 100-continue" round trip.
    curl_slist* buildHeaders(const HttpRequest& request) {
        std::vector<std::string> leftOut;
        curl_slist* list = nullptr;
        for (const std::string& line : RequestLedger::headerLines(request, leftOut))
            list = curl_slist_append(list, line.c_str());
        for (const std::string& trouble : leftOut) ledger_.report(trouble);
        return curl_slist_append(list, "Expect:");
    }

    // A spare easy handle, or a new one. A handle that ran a request before
    // saves libcurl's setup of a new one (its buffers, its defaults); the
    // connection itself is kept by the multi handle either way.
    CURL* takeHandle() {
        if (spareHandles_.empty()) return curl_easy_init();
        CURL* easy = spareHandles_.back();
        spareHandles_.pop_back();
        return easy;
    }

    // Takes back the easy handle of a transfer that is out of the multi
    // handle, cleared of the transfer's options, which point into it.
    void recycle(Transfer& transfer) {
        if (transfer.easy == nullptr) return;
        if (spareHandles_.size() < kMaxSpareHandles) {
            curl_easy_reset(transfer.easy);
            spareHandles_.push_back(transfer.easy);
        } else {
            curl_easy_cleanup(transfer.easy);
        }
        transfer.easy = nullptr;
    }

    // Ends the transfers that heard nothing for HttpOptions::silenceTimeout,
    // as timed out.
    void collectSilent(Completed& completed) {
        if (options_.silenceTimeout.count() <= 0) return;
        const auto limit = Clock::now() - options_.silenceTimeout;
        for (auto it = active_.begin(); it != active_.end();) {
            if (it->second->lastHeard > limit) {
                ++it;
                continue;
            }
            curl_multi_remove_handle(multi_, it->first);
            completed.emplace_back(std::move(it->second), CURLE_OPERATION_TIMEDOUT);
            it = active_.erase(it);
        }
    }

    // The poll's bound: kIdleWaitMs, or less when a transfer's silence ends sooner.
    int pollWaitMs() const {
        if (options_.silenceTimeout.count() <= 0) return kIdleWaitMs;
        auto first = Clock::time_point::max();
        for (const auto& [easy, transfer] : active_) first = std::min(first, transfer->lastHeard);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first + options_.silenceTimeout - Clock::now());
        return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, kIdleWaitMs));
    }

    void collectFinished(Completed& completed) {
        int remaining = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &remaining)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = active_.find(message->easy_handle);
            if (it == active_.end()) continue;
            curl_multi_remove_handle(multi_, it->first);
            completed.emplace_back(std::move(it->second), message->data.result);
            active_.erase(it);
        }
    }

    void deliver(Transfer& transfer, CURLcode result) {
        std::unique_lock lock(mutex_);
        ledger_.deliver(lock, transfer.epoch, [&] { ledger_.runCallback(transfer.callback, answerOf(transfer, result)); });
    }

    HttpAnswer answerOf(Transfer& transfer, CURLcode result) const {
        HttpAnswer answer;
        if (result != CURLE_OK) {
            ledger_.reportFailure(transfer.url, curl_easy_strerror(result));
            answer.failure = curlFailureKind(result, transfer.answerBegun);
            answer.reason = curlFailureReason(transfer.easy, result);
            return answer;
        }
        long code = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
        answer.status = static_cast<int>(code);
        char* type = nullptr;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) answer.contentType = type;
        answer.body = std::move(transfer.response);
        return answer;
    }

    const HttpOptions options_;
    CURLM* multi_ = nullptr;
    std::thread worker_;

    // The service thread's; while it waits for work (waitingForWork_), the
    // multi handle, active_ and the spare handles belong to whoever holds
    // mutex_, and send() starts a transfer with them.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
    std::vector<CURL*> spareHandles_;
    // The service thread's alone.
    std::uint64_t droppedEpochSeen_ = 0;

    // Under mutex_.
    mutable std::mutex mutex_;
    RequestLedger ledger_;
    std::condition_variable work_;
    bool waitingForWork_ = false;
    std::vector<std::unique_ptr<Transfer>> queued_;
    std::vector<RequestId> abandoned_;  // for the service thread to drop
    RequestId lastId_ = 0;
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<HttpService> makeHttpService(HttpOptions options) {
    return std::make_unique<CurlHttpService>(std::move(options));
}

}  // namespace common
