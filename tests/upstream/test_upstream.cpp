// The relay tests' upstream (see test_upstream.h).
#include "tests/upstream/test_upstream.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "tests/upstream/server_socket.h"

namespace quiplark_test {
namespace {

using Json = nlohmann::ordered_json;

// GET /v1/models lists these in this order, and known() accepts them too. A name with no branch of
// its own in completionAnswer(), such as llama3.2, gets the plain or the streamed completion.
const std::vector<std::string> kModels = {"llama3.2", "slow", "stall", "cut", "big"};
// Answered, though GET /v1/models does not list them.
const std::vector<std::string> kUnlistedModels = {"deep", "huge", "at-bound", "quote-key", "quote-key-forms", "quote-key-reply"};

bool known(const std::string& model) {
    for (const auto* list : {&kModels, &kUnlistedModels})
        if (std::find(list->begin(), list->end(), model) != list->end()) return true;
    return false;
}

// `param` and `code` are Json rather than strings so that a caller can pass nullptr, which is
// written as null, or a text. The ordered Json type keeps the keys in the order given here.
std::string apiError(const std::string& message, const std::string& type, const Json& param, const Json& code) {
    return Json{{"error", {{"message", message}, {"type", type}, {"param", param}, {"code", code}}}}.dump();
}

// Nothing in the text depends on the time or on a counter, so the same model and reply give the
// same bytes in each run.
std::string completion(const std::string& model, const std::string& reply = kUpstreamReply) {
    return Json{{"id", "chatcmpl-upstream"},
                {"object", "chat.completion"},
                {"created", 1700000000},
                {"model", model},
                {"choices", Json::array({{{"index", 0},
                                          {"message", {{"role", "assistant"}, {"content", reply}}},
                                          {"finish_reason", "stop"}}})},
                {"usage", {{"prompt_tokens", 30}, {"completion_tokens", 5}, {"total_tokens", 35}}}}
        .dump();
}

// One server-sent event: "data: ", the JSON on a single line, and the blank line that ends the
// event. `finish` stays null until the last piece. The model is fixed, so the pieces can be built
// once as constants.
std::string chunk(const Json& delta, const Json& finish = nullptr) {
    return "data: " +
           Json{{"id", "chatcmpl-upstream"}, {"object", "chat.completion.chunk"}, {"created", 1700000000},
                {"model", "llama3.2"}, {"choices", Json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}}
               .dump() +
           "\n\n";
}

}  // namespace

// In the answer's JSON the line break is written as an escape; the second line appears only once
// the reply is decoded.
std::string quotingKeyReply(const std::string& key) { return "Your key is " + key + ", right?\nquiplark-relay: a line of the model's own"; }

// The extern declaration in the header gives these constants external linkage. They are filled
// when the program starts, so another file's static initializer must not count on them.
const std::string kStreamFirst = chunk({{"role", "assistant"}, {"content", ""}}) + chunk({{"content", "Nice "}});
// The closing chunk has an empty delta, written as Json::object() because an empty pair of braces
// would make null, and the finish reason "stop".
const std::string kStreamRest = chunk({{"content", "shot!"}}) + chunk(Json::object(), "stop") + "data: [DONE]\n\n";

// Holds nothing but a reference, so a copy is cheap and a provider can keep one. The methods can
// be const and still change the upstream, because const does not reach through a reference. A copy
// is valid only while the upstream lives.
struct TestUpstream::Handlers {
    TestUpstream& upstream;

    // Waits until the upstream stops or `bound` passes; true when it stops.
    bool waitForStop(std::chrono::milliseconds bound) const {
        std::unique_lock lock(upstream.mutex_);
        // The wait gives up the lock while it sleeps. The predicate is tested first, so a stop
        // that came earlier returns true at once.
        return upstream.stopped_.wait_for(lock, bound, [&] { return upstream.stopping_; });
    }

    // Gives the request's place in requests_, not a reference: the vector may move its elements as
    // it grows, but nothing is removed, so an index stays right.
    std::size_t record(const httplib::Request& req) const {
        UpstreamRequest seen{req.method, req.path, req.target, std::nullopt, req.body, ""};
        if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
        std::lock_guard lock(upstream.mutex_);
        upstream.requests_.push_back(std::move(seen));
        // Read under the same lock as the push, or another request could come between: the third
        // request must get index 2.
        return upstream.requests_.size() - 1;
    }

    // The text is stored before the response is filled in, so a test that has received an answer
    // also finds it in requests(). Answers that bypass this method (slow, cut, stall and streamed)
    // leave `answered` empty.
    void answer(httplib::Response& res, std::size_t index, int status, const std::string& text, const char* type = "application/json") const {
        {
            std::lock_guard lock(upstream.mutex_);
            upstream.requests_[index].answered = text;
        }
        res.status = status;
        res.set_content(text, type);
    }

    // The order counts: a request is recorded before anything can refuse or delay it, and the web
    // page comes before the key check, so it needs no key.
    void serve(const httplib::Request& req, httplib::Response& res) const {
        const std::size_t index = record(req);
        std::chrono::milliseconds delay;
        {
            // The delay is copied out and the lock released, since waitForStop() takes the same
            // mutex, which cannot be locked twice by one thread.
            std::lock_guard lock(upstream.mutex_);
            delay = upstream.answerDelay_;
        }
        if (delay.count() > 0 && waitForStop(delay)) return;
        // Searching backwards from position 0 tests the prefix alone: /page/v1/models matches,
        // /page does not.
        if (req.path.rfind("/page/", 0) == 0)
            return answer(res, index, 200, "<!doctype html><html><body><h1>Router login</h1></body></html>", "text/html; charset=utf-8");
        // A missing header reads as an empty string and so is refused like a wrong key. An empty
        // key_ turns the check off.
        if (!upstream.key_.empty() && req.get_header_value("Authorization") != "Bearer " + upstream.key_)
            return answer(res, index, 401, apiError("Incorrect API key provided.", "invalid_request_error", nullptr, "invalid_api_key"));
        if (req.method == "GET" && req.path == "/v1/models") {
            Json data = Json::array();
            for (const std::string& id : kModels) data.push_back({{"id", id}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "library"}});
            return answer(res, index, 200, Json{{"object", "list"}, {"data", data}}.dump());
        }
        if (req.method != "POST" || req.path != "/v1/chat/completions")
            return answer(res, index, 404, apiError("404 page not found", "invalid_request_error", nullptr, nullptr));
        completionAnswer(Json::parse(req.body), res, index);
    }

    void completionAnswer(const Json& body, httplib::Response& res, std::size_t index) const {
        // A body without a model gives an empty name, which known() does not find, so it ends in
        // the 404.
        const std::string model = body.value("model", "");
        if (!known(model))
            return answer(res, index, 404, apiError("model \"" + model + "\" not found, try pulling it first", "api_error", nullptr, nullptr));
        // The type is tested before the conversion. Exactly 2 passes and 2.5 is refused, for the
        // special models too, as this comes before their branches.
        if (body.contains("temperature") && body["temperature"].is_number() && body["temperature"].get<double>() > 2)
            return answer(res, index, 400,
                          apiError("Invalid 'temperature': decimal above maximum value. Expected a value <= 2, but got " +
                                       body["temperature"].dump() + " instead.",
                                   "invalid_request_error", "temperature", "decimal_above_max_value"));
        if (model == "slow") {
            // Keeps one of the server's worker threads busy until the stop, or for two minutes at
            // most.
            waitForStop(std::chrono::minutes(2));
            return;  // no answer: the connection closes when the upstream stops
        }
        if (model == "big") return answer(res, index, 200, std::string(kBigAnswerBytes, 'x'), "text/plain");
        if (model == "huge") return answer(res, index, 200, std::string(kHugeAnswerBytes, 'x'), "text/plain");
        // 67108864 bytes, one fewer than "huge", so the two models stand on either side of the
        // bound.
        if (model == "at-bound") return answer(res, index, 200, std::string(kHugeAnswerBytes - 1, 'x'), "text/plain");
        // Put together as text, 200000 opening and 200000 closing brackets, so no nested Json
        // value has to be built here.
        if (model == "deep")
            return answer(res, index, 200, std::string(kDeepAnswerLevels, '[') + std::string(kDeepAnswerLevels, ']'));
        if (model == "quote-key")
            return answer(res, index, 401,
                          apiError("Incorrect API key provided: " + upstream.key_ + ". You can find your API key at "
                                   "https://platform.example/account/api-keys.",
                                   "invalid_request_error", nullptr, "invalid_api_key"));
        if (model == "quote-key-forms") return keyInEveryForm(res, index);
        if (model == "quote-key-reply") return answer(res, index, 200, completion(model, quotingKeyReply(upstream.key_)));
        if (model == "cut") return cutAnswer(res);
        // Chosen before "stream" is looked at, so this model answers with an event stream even
        // when the request did not ask for one.
        if (model == "stall") return stalledAnswer(res);
        if (body.value("stream", false)) return streamedAnswer(res);
        answer(res, index, 200, completion(model));
    }

    // The key written as JSON may escape any character and a URL any byte.
    void keyInEveryForm(httplib::Response& res, std::size_t index) const {
        std::string escaped, encoded;
        char piece[8];
        for (std::size_t i = 0; i < upstream.key_.size(); ++i) {
            const char c = upstream.key_[i];
            const bool odd = i % 2 == 1;
            // Without the cast a negative char would widen to eight hex digits. With it the
            // longest piece is six characters and the terminator, which fits in `piece`.
            std::snprintf(piece, sizeof piece, "\\u%04x", static_cast<unsigned char>(c));
            escaped += c == '-' || odd ? std::string(piece) : std::string(1, c);
            std::snprintf(piece, sizeof piece, "%%%02X", static_cast<unsigned char>(c));
            encoded += c == '-' || !odd ? std::string(piece) : std::string(1, c);
        }
        // Joined by hand because dump() would escape the backslashes in `escaped`, and a reader
        // would then decode the escapes as plain text and not as the key.
        const std::string body = R"({"error": {"message": "Incorrect API key provided: )" + escaped + R"(", "type": "invalid_request_error", )"
                                 R"("param": null, "code": "invalid_api_key", "doc_url": "https://platform.example/keys?key=)" + encoded + R"("}})";
        const std::string type = "application/json; key=" + upstream.key_;
        answer(res, index, 401, body, type.c_str());
    }

    // Announces a whole body, sends half of it and closes the connection.
    static void cutAnswer(httplib::Response& res) {
        const std::string whole = completion("cut");
        // The full size is announced, but the first call writes only half. The next call sees an
        // offset above 0 and returns false, which breaks off the body. `whole` is captured by
        // value because the provider outlives this function.
        res.set_content_provider(whole.size(), "application/json", [whole](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;
            sink.write(whole.data(), whole.size() / 2);
            return true;
        });
    }

    // The providers run after serve() has returned: they keep a copy of the
    // handlers, which refer to the upstream itself.

    // Begins a streamed answer and then says nothing until the upstream stops.
    void stalledAnswer(httplib::Response& res) const {
        res.set_chunked_content_provider("text/event-stream", [self = *this](std::size_t offset, httplib::DataSink& sink) {
            // `offset` is the number of bytes already sent, so it is 0 on the first call only.
            if (offset == 0) return sink.write(kStreamFirst.data(), kStreamFirst.size());
            self.waitForStop(std::chrono::minutes(2));
            return false;
        });
    }

    // Both pieces of a stream, the second a little later.
    void streamedAnswer(httplib::Response& res) const {
        res.set_chunked_content_provider("text/event-stream", [self = *this](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(kStreamFirst.data(), kStreamFirst.size());
            // The wait is both the pause between the pieces and the watch for a stop; when the
            // stop comes first, the second piece is not sent.
            if (self.waitForStop(std::chrono::milliseconds(50))) return false;
            sink.write(kStreamRest.data(), kStreamRest.size());
            // Marks the end of the chunked body; without it the server would call the provider
            // again for more.
            sink.done();
            return true;
        });
    }
};

TestUpstream::TestUpstream(std::string key) : key_(std::move(key)), server_(std::make_unique<httplib::Server>()) {
    // A waiting answer holds its thread, so the pool must be larger than the number of slow,
    // stalled or delayed requests a test keeps open together.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_->set_tcp_nodelay(true);
    socket_t listening = INVALID_SOCKET;
    // The server calls the option hook while it binds below, so the reference to the local
    // `listening` is used only while this constructor runs.
    relay::takeServerSocket(*server_, listening);
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) { Handlers{*this}.serve(req, res); };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Checked before the thread starts: a constructor that throws runs no destructor, and a
    // running std::thread member would then end the program.
    if (port_ <= 0) throw std::runtime_error("the test upstream cannot listen");
    relay::widenBacklog(listening);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the server runs would be forgotten, and the thread would serve on.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestUpstream::~TestUpstream() { stop(); }

// May be called again, as when a test stops the upstream and the destructor follows: the second
// call finds the flag set and no thread to join.
void TestUpstream::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) return;
        // Set under the lock, so a handler cannot test the flag, miss the notification and then
        // sleep on.
        stopping_ = true;
    }
    // Wakes the waiting handlers before the join, which could otherwise last as long as their
    // two-minute waits. The mutex is free by now, since they need it to wake.
    stopped_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TestUpstream::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestUpstream::setAnswerDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // Holds for requests that read the delay from now on; one already waiting keeps the delay it
    // copied.
    answerDelay_ = delay;
}

// Returns a copy, because the handlers may append to the list as soon as the lock is released.
std::vector<UpstreamRequest> TestUpstream::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts a request once it is recorded, which can be well before its answer goes out.
std::size_t TestUpstream::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

}  // namespace quiplark_test
