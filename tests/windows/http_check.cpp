// http_check: the host's HTTP service on WinHTTP against the completion test
// server: each request ends in exactly one callback, on a service thread,
// with the answer as sent, or with status 0 and an empty body when no whole
// answer came; cancelAll drops what is in flight.
//
//   http_check.exe --server-args   the server's command-line arguments (one a line):
//                                  the replies to queue, in the order the cases use them
//   http_check.exe URL             runs the cases against the server at URL
//
// Prints one PASS or FAIL line per case; exits 1 when a case failed.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/http/http_service.h"

namespace {

using namespace std::chrono_literals;

// The one type runCase() catches; an exception of another type passes through it and ends the
// program.
struct Failure {
    std::string what;
};

// Throws, so a case stops at its first unmet expectation and later lines may rely on earlier ones,
// such as results[0] after the size check. `what` is built even when the condition holds, so
// building it must work in both cases.
void expect(bool condition, const std::string& what) {
    if (!condition) throw Failure{what};
}

// Every callback's arguments and thread.
class CallbackLog {
public:
    struct Result {
        int status;
        std::string body;
        std::thread::id thread;
    };

    // One log can serve several requests, as in concurrentRequests(); the lock keeps callbacks on
    // different threads from mixing their entries.
    common::HttpService::Callback callback() {
        return [this](int status, std::string body) {
            std::lock_guard lock(mutex_);
            // The thread id is taken inside the callback, so it names the thread that the service
            // used and not the one that called send().
            results_.push_back({status, std::move(body), std::this_thread::get_id()});
            changed_.notify_all();
        };
    }

    // Waits for `count` callbacks, then a little longer for any extra one.
    std::vector<Result> waitFor(std::size_t count, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        // Running out of time is no error here: the caller sees it from the number of results.
        // With a count of 1, a bound of 2 s and no callback, the method returns an empty list
        // after 2.3 s.
        changed_.wait_for(lock, bound, [&] { return results_.size() >= count; });
        // An extra callback ends this wait at once; otherwise it always costs the full 300 ms.
        changed_.wait_for(lock, 300ms, [&] { return results_.size() > count; });
        return results_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Result> results_;
};

// The body is 15 bytes long, which is the upload size that progressIsReported() expects to see.
CurlRequest completionRequest(const std::string& url) {
    CurlRequest request;
    request.url = url + "/v1/chat/completions";
    request.verb = "POST";
    request.body = R"({"messages":[]})";
    return request;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A port on 127.0.0.1 that nothing listens on: bound, then let go.
int closedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, which lets the system pick a free one at the bind; getsockname() then
    // reads back which it was, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(probe);
    return ntohs(address.sin_port);
}

// Drops the service's reports; unreachableServer() puts its own receiver in their place. The limit
// on the body is left as HttpOptions has it.
common::HttpOptions quietOptions(std::chrono::milliseconds timeout) {
    common::HttpOptions options;
    options.timeout = timeout;
    options.diagnostics = [](const std::string&) {};
    return options;
}

// One request with one queued reply; the single answer it must end in.
struct ExchangeCase {
    const char* name;
    std::vector<std::string> serverArgs;
    std::chrono::milliseconds timeout;
    std::size_t maxBodyBytes;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    void (*check)(const CallbackLog::Result&);
};

// Both parts matter: a partial body handed over with status 0 fails as well.
void expectNoAnswer(const CallbackLog::Result& result) {
    expect(result.status == 0, "status " + std::to_string(result.status) + ", not 0");
    expect(result.body.empty(), "a body of " + std::to_string(result.body.size()) + " bytes, not none");
}

// 16777216 bytes, enough for the huge body to arrive whole; a later row sets 1048576 to have the
// same body refused.
constexpr std::size_t kDefaultCap = 16 * 1024 * 1024;

// Each row queues exactly one reply and sends exactly one request. A row that broke this would
// shift the replies of the rows after it.
const ExchangeCase kExchangeCases[] = {
    {"answer", {"--reply", "Good game."}, 10s, kDefaultCap,
     [](const CallbackLog::Result& r) {
         // Searches for the text with its quotation marks, as it stands in the JSON body.
         expect(r.status == 200 && contains(r.body, "\"Good game.\""), "status " + std::to_string(r.status) + ": " + r.body);
     }},
    {"refused", {"--fault", "refuse"}, 10s, kDefaultCap, expectNoAnswer},
    {"never-answered-times-out", {"--fault", "never-answer"}, 1s, kDefaultCap, expectNoAnswer},
    {"closed-mid-body", {"--fault", "close-mid-body"}, 10s, kDefaultCap, expectNoAnswer},
    {"truncated-json-passes-through", {"--fault", "truncated-body"}, 10s, kDefaultCap,
     [](const CallbackLog::Result& r) {
         // The missing closing brace shows that the cut text came through as it was. The emptiness
         // test must come first, since back() needs at least one character.
         expect(r.status == 200 && !r.body.empty() && r.body.back() != '}', "status " + std::to_string(r.status));
     }},
    {"html-500-passes-through", {"--fault", "html-500"}, 10s, kDefaultCap,
     [](const CallbackLog::Result& r) {
         // An error status from the server is still an answer and keeps its body; status 0 is for
         // when there was none.
         expect(r.status == 500 && contains(r.body, "Internal Server Error"), "status " + std::to_string(r.status));
     }},
    {"huge-body-arrives-whole", {"--fault", "huge-body"}, 30s, kDefaultCap,
     [](const CallbackLog::Result& r) {
         expect(r.status == 200 && r.body.size() > 9'000'000 && r.body.back() == '}',
                "status " + std::to_string(r.status) + ", " + std::to_string(r.body.size()) + " bytes");
     }},
    {"body-over-the-cap-is-refused", {"--fault", "huge-body"}, 30s, 1024 * 1024, expectNoAnswer},
    {"bytes-kept-as-sent", {"--fault", "non-utf8"}, 10s, kDefaultCap,
     [](const CallbackLog::Result& r) {
         // None of these bytes is valid UTF-8 where it stands: E9 and C3 lack the bytes that
         // should follow, 80 has no lead byte, and FF and FE never occur. A service that converted
         // the text would change them.
         expect(r.status == 200 && contains(r.body, "caf\xE9 \x80 \xC3 \xFF\xFE!"), "the body's bytes changed");
     }},
};

void runExchange(const ExchangeCase& c, const std::string& url) {
    common::HttpOptions options = quietOptions(c.timeout);
    options.maxBodyBytes = c.maxBodyBytes;
    auto service = common::makeHttpService(options);
    CallbackLog log;
    service->send(completionRequest(url), log.callback());
    // The wait is longer than the service's own timeout, so a timeout has time to arrive as a
    // callback: 11 s for the case with a 1 s limit.
    const auto results = log.waitFor(1, c.timeout + 10s);
    expect(results.size() == 1, std::to_string(results.size()) + " callbacks, not 1");
    // Compares with the thread that called send(); equal ids would mean the callback ran inside
    // that call.
    expect(results[0].thread != std::this_thread::get_id(), "the callback ran on the caller's thread");
    expect(service->inFlight() == 0, "the request still counts as in flight");
    c.check(results[0]);
}

// No answer, and a report that says why in words, with or without the
// system's own message table.
void unreachableServer() {
    std::mutex reportsLock;
    std::vector<std::string> reports;
    common::HttpOptions options = quietOptions(10s);
    // Reports may come from a service thread, so the list has its own lock.
    options.diagnostics = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(reportsLock);
        reports.push_back(line);
    };
    auto service = common::makeHttpService(options);
    CallbackLog log;
    service->send(completionRequest("http://127.0.0.1:" + std::to_string(closedPort())), log.callback());
    const auto results = log.waitFor(1, 20s);
    expect(results.size() == 1, std::to_string(results.size()) + " callbacks, not 1");
    expectNoAnswer(results[0]);
    service.reset();  // no report can come after this
    // The text must go on after the number, but its wording is left open, as it may depend on the
    // system. front() is read only when there is a report. No lock is needed, since the service is
    // gone.
    expect(reports.size() == 1 && contains(reports.front(), "WinHTTP error 12029: "),
           "reports: " + (reports.empty() ? std::string("none") : reports.front()));
}

void progressIsReported(const std::string& url) {
    auto service = common::makeHttpService(quietOptions(10s));
    CallbackLog log;
    CurlRequest request = completionRequest(url);
    // Taken before the request is moved into send(), after which its body can no longer be relied
    // on.
    const double uploaded = static_cast<double>(request.body.size());
    std::mutex mutex;
    // Starts at -1, a value no byte count has, so it cannot pass for a report.
    double lastUpload = -1;
    int reports = 0;
    request.progress_function = [&](double, double, double, double ulNow) {
        std::lock_guard lock(mutex);
        ++reports;
        lastUpload = ulNow;
    };
    service->send(std::move(request), log.callback());
    const auto results = log.waitFor(1, 20s);
    expect(results.size() == 1 && results[0].status == 200, "the request did not end in one answer");
    std::lock_guard lock(mutex);
    // Only the last report is compared: it must give the whole body as uploaded, while earlier
    // ones may give less.
    expect(reports > 0 && lastUpload == uploaded, "progress was not reported");
}

void concurrentRequests(const std::string& url) {
    auto service = common::makeHttpService(quietOptions(10s));
    CallbackLog log;
    for (int i = 0; i < 3; ++i) service->send(completionRequest(url), log.callback());
    const auto results = log.waitFor(3, 20s);
    expect(results.size() == 3, std::to_string(results.size()) + " callbacks, not 3");
    // The three requests may be answered in any order, so the replies are gathered in a set. If
    // one reply came twice and another not at all, the set would hold two and the case would fail.
    std::set<std::string> contents;
    for (const auto& result : results) {
        expect(result.status == 200, "status " + std::to_string(result.status));
        for (const char* content : {"One", "Two", "Three"})
            if (contains(result.body, std::string("\"") + content + "\"")) contents.insert(content);
    }
    expect(contents.size() == 3, "the three answers were not the three replies");
}

void cancelAllDropsWhatIsInFlight(const std::string& url) {
    auto service = common::makeHttpService(quietOptions(1s));
    CallbackLog log;
    service->send(completionRequest(url), log.callback());
    // Gives the request time to get under way, and stays below the 1 s timeout, which would end it
    // before cancelAll() could.
    std::this_thread::sleep_for(300ms);
    expect(service->inFlight() == 1, "the request does not count as in flight");
    service->cancelAll();
    expect(service->inFlight() == 0, "requests still count as in flight after cancelAll");
    // Past the request's timeout: a dropped request never calls back.
    const auto results = log.waitFor(1, 2s);
    expect(results.empty(), "a dropped request called back");
}

// For cases that do not fit one request and one check: `run` sets up its own service and throws a
// Failure itself.
struct Case {
    const char* name;
    std::vector<std::string> serverArgs;
    void (*run)(const std::string& url);
};

// The arguments must queue as many replies as the case takes from the server. The first row queues
// none because it sends its request to a closed port.
const Case kOtherCases[] = {
    {"unreachable-server", {}, [](const std::string&) { unreachableServer(); }},
    {"progress-is-reported", {"--reply", "Close one."}, progressIsReported},
    {"three-at-once", {"--reply", "One", "--reply", "Two", "--reply", "Three"}, concurrentRequests},
    {"cancelAll-drops-what-is-in-flight", {"--fault", "never-answer"}, cancelAllDropsWhatIsInFlight},
};

// A template, so that it takes the capturing lambdas main() passes, which a function pointer could
// not hold.
template <typename Run>
bool runCase(const char* name, Run run) {
    try {
        run();
        std::printf("PASS %s\n", name);
        // Flushed after each case, so the lines so far are not lost if a later case hangs or
        // crashes.
        std::fflush(stdout);
        return true;
    } catch (const Failure& failure) {
        std::printf("FAIL %s: %s\n", name, failure.what.c_str());
        std::fflush(stdout);
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: http_check --server-args | http_check URL\n");
        return 2;
    }
    const std::string argument = argv[1];
    if (argument == "--server-args") {
        // The tables are printed in the order in which they are run below. The two orders must
        // stay the same, or a case would be given another one's reply.
        for (const auto& c : kExchangeCases)
            for (const auto& word : c.serverArgs) std::printf("%s\n", word.c_str());
        for (const auto& c : kOtherCases)
            for (const auto& word : c.serverArgs) std::printf("%s\n", word.c_str());
        return 0;
    }
    int failures = 0;
    // A failed case is counted and the next one still runs.
    for (const auto& c : kExchangeCases)
        if (!runCase(c.name, [&] { runExchange(c, argument); })) ++failures;
    for (const auto& c : kOtherCases)
        if (!runCase(c.name, [&] { c.run(argument); })) ++failures;
    return failures == 0 ? 0 : 1;
}
