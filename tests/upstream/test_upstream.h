// A small OpenAI-compatible upstream for the relay's tests and benchmark,
// answering as the real servers do:
//  - 401 "Incorrect API key provided." without the right bearer key (when it has one);
//  - Ollama's 404 `model "NAME" not found, try pulling it first` for a model it does not have;
//  - 400 for a temperature above 2, in OpenAI's words;
//  - the models "slow" (no answer until it stops), "stall" (an answer that
//    begins and then stalls), "cut" (the connection closed mid-body) and
//    "big" (a 10 MB body); a streamed answer in two pieces;
//  - answered though not listed: "huge" (64 MiB and a byte, one past the
//    relay's bound), "at-bound" (64 MiB), "deep" (a JSON array nested kDeepAnswerLevels deep) and
//    "quote-key" (a 401 that quotes the key it got, as some hosted services do),
//    "quote-key-forms" (a 401 that writes it JSON-escaped and
//    percent-encoded in its body and as it is in its Content-Type) and
//    "quote-key-reply" (a 200 whose reply, quotingKeyReply(), quotes it);
//  - under /page/, a web page for every request, as another program on the
//    port would answer (a base URL of URL/page is the wrong port or path);
//  - every answer after `answerDelay`, on sockets with TCP_NODELAY set.
// It records each request it gets and the exact text it answered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quiplark_test {

inline constexpr const char* kUpstreamReply = "Nice shot, Ada!";
inline constexpr std::size_t kBigAnswerBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kHugeAnswerBytes = 64 * 1024 * 1024 + 1;
inline constexpr std::size_t kDeepAnswerLevels = 200000;
// The two pieces of the streamed answer, the second 50 ms after the first.
extern const std::string kStreamFirst;
extern const std::string kStreamRest;
// The reply of the model "quote-key-reply": the key it got, and a line break
// followed by what could pass for one of the relay's lines.
std::string quotingKeyReply(const std::string& key);

struct UpstreamRequest {
    std::string method;
    std::string path;    // percent-decoded
    std::string target;  // as it came
    std::optional<std::string> authorization;
    std::string text;      // the body as it came
    std::string answered;  // the body of the answer, when one went out whole
};

class TestUpstream {
public:
    // `key`: the bearer key it wants; empty for none.
    explicit TestUpstream(std::string key = "");
    ~TestUpstream();
    TestUpstream(const TestUpstream&) = delete;
    TestUpstream& operator=(const TestUpstream&) = delete;

    // "http://127.0.0.1:PORT"
    std::string url() const;
    int port() const { return port_; }
    void setAnswerDelay(std::chrono::milliseconds delay);

    std::vector<UpstreamRequest> requests() const;
    std::size_t requestCount() const;
    // Stops serving; the slow and stalled answers end without an answer.
    void stop();

private:
    struct Handlers;

    std::string key_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::chrono::milliseconds answerDelay_{0};
    std::vector<UpstreamRequest> requests_;
};

}  // namespace quiplark_test
