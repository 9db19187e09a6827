// A chat-completion server for tests: real HTTP/1.1 on 127.0.0.1 on a free
// port, answering each POST /v1/chat/completions with the next queued reply
// (or a default well-formed one) and recording every request it got. Replies
// can carry faults: a reset, no answer, a long delay, broken framing, odd bodies.
//
//     quiplark_test::CompletionServer server;
//     server.start();
//     server.queue(quiplark_test::Reply::ok("Nice shot!"));
//     ... point the client at server.url() ...
//     ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
//     EXPECT_EQ(server.bodies()[0], expectedBody);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sockets.h"

namespace quiplark_test {

// One answer the server gives.
struct Reply {
    enum class Fault {
        kNone,           // the reply as given
        kRefuse,         // reads the request, then resets the connection: no answer at all
        kNeverAnswer,    // reads the request, then holds the connection silent until the client or stop() ends it
        kLongDelay,      // the reply after `delay` (60 s from withFault), cut short by the client leaving or stop()
        kTruncatedBody,  // a complete HTTP answer whose JSON body is cut in half
        kCloseMidBody,   // announces the whole body's length, sends half of it and closes
        kHugeBody,       // a well-formed reply of about 10 MB
        kHtml500,        // an HTML error page with status 500
        kErrorBody200,   // a well-formed error object ({"error": {...}}) with status 200
        kNonUtf8,        // a reply whose content holds bytes that are not UTF-8
        kNoLength,       // the reply without a length: closing the connection ends its body
    };

    std::string body;
    int status = 200;
    std::chrono::milliseconds delay{0};
    std::string contentType = "application/json";
    // Only kRefuse, kNeverAnswer, kCloseMidBody and kNoLength change how the
    // answer is sent, and so apply to any body; the others are made by
    // withFault() as plain bodies and statuses.
    Fault fault = Fault::kNone;

    // A well-formed completion reply with this content (see replyBody).
    static Reply ok(const std::string& content);
    // Exactly this body and status.
    static Reply raw(std::string body, int status = 200, std::string contentType = "application/json");
    // The reply that shows `fault`, built around the default reply.
    static Reply withFault(Fault fault);
};

// Every fault, and its name for the command line and test names ("refuse",
// "never-answer", "long-delay", "truncated-body", "close-mid-body",
// "huge-body", "html-500", "error-body-200", "non-utf8", "no-length"; kNone
// is "none").
inline constexpr Reply::Fault kAllFaults[] = {
    Reply::Fault::kRefuse,        Reply::Fault::kNeverAnswer,  Reply::Fault::kLongDelay,
    Reply::Fault::kTruncatedBody, Reply::Fault::kCloseMidBody, Reply::Fault::kHugeBody,
    Reply::Fault::kHtml500,       Reply::Fault::kErrorBody200, Reply::Fault::kNonUtf8,
    Reply::Fault::kNoLength,
};
const char* faultName(Reply::Fault fault);
std::optional<Reply::Fault> faultFromName(std::string_view name);
// GoogleTest prints a fault by its name.
void PrintTo(Reply::Fault fault, std::ostream* out);

// One request as it arrived.
struct Request {
    std::string method;
    std::string target;                          // path and query, as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class CompletionServer {
public:
    static constexpr const char* kCompletionsPath = "/v1/chat/completions";
    static constexpr const char* kDefaultContent = "Nice shot!";

    CompletionServer();
    ~CompletionServer();  // stops
    CompletionServer(const CompletionServer&) = delete;
    CompletionServer& operator=(const CompletionServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port). Throws std::runtime_error
    // when it cannot.
    void start(int port = 0);
    // Closes the listener and every connection, cuts delays short, joins every
    // thread. Unanswered requests get no answer. Safe to call twice.
    void stop();
    bool running() const;

    int port() const;
    // "http://127.0.0.1:PORT", as --server (HostOptions::server) takes it.
    std::string url() const;
    // url() followed by the completions path.
    std::string completionsUrl() const;

    // Replies are used in order, one per completion request; when none is
    // queued the default reply answers (Reply::ok(kDefaultContent) unless set).
    void queue(Reply reply);
    void setDefaultReply(Reply reply);
    std::size_t queuedReplies() const;

    // Everything received so far, in arrival order, any path.
    std::vector<Request> requests() const;
    std::vector<std::string> bodies() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived, at most `bound`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds bound) const;
    // Answers fully sent so far.
    std::size_t answersSent() const;
    // Connections held by Reply::Fault::kNeverAnswer that the client closed.
    std::size_t hangUps() const;

    // While held, requests are recorded but wait unanswered, until
    // releaseAnswers() or stop(): a way to keep many requests in flight.
    void holdAnswers();
    void releaseAnswers();

    // Called on a connection thread with each request as it arrives (before it
    // is answered). Set it before start().
    void onRequest(std::function<void(const Request&)> observer);

    // A loopback port that nothing listened on a moment ago: for "the server
    // cannot be reached" (connections there are refused).
    static int unusedPort();

    // A well-formed chat-completion reply whose first choice carries
    // `content`. Throws nlohmann's type_error when `content` is not UTF-8.
    static std::string replyBody(const std::string& content);

private:
    struct Connection;

    void acceptLoop();
    void serve(Connection& connection);
    void answer(sockets::Socket& fd, const Reply& reply, bool& keepAlive);
    void reapFinishedConnections();
    Reply takeReply(const Request& request);
    bool waitWhileHeld();

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::condition_variable released_;
    bool held_ = false;
    bool stopping_ = false;
    std::deque<Reply> queue_;
    Reply defaultReply_;
    std::vector<Request> requests_;
    std::size_t answersSent_ = 0;
    std::size_t hangUps_ = 0;
    std::function<void(const Request&)> observer_;

    sockets::Socket listenFd_ = sockets::kNoSocket;
    std::optional<sockets::StopSignal> stop_;  // raised once, by stop(); every wait watches it
    int port_ = 0;
    std::thread acceptThread_;
    std::list<std::unique_ptr<Connection>> connections_;  // accept thread and stop() only
};

}  // namespace quiplark_test
