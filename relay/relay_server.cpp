// The relay's HTTP face (see relay_server.h): cpp-httplib's server in front,
// the HTTP service behind, one caller thread waiting for each upstream answer.
#include "relay/relay_server.h"

#include <httplib.h>

#include <chrono>
#include <limits>

#include "common/json_nesting.h"
#include "relay/caller_check.h"
#include "relay/caller_connection.h"
#include "relay/completion_check.h"
#include "relay/completion_line.h"
#include "relay/error_body.h"
#include "relay/key_redaction.h"
#include "relay/latest_only.h"
#include "relay/relay_log.h"
#include "relay/request_rewrite.h"
#include "relay/server_socket.h"
#include "relay/timed_server.h"
#include "relay/trouble_line.h"
#include "relay/upstream_call.h"

namespace relay {
namespace {

// A caller's body over this is refused with 413, as the model server does.
constexpr std::size_t kMaxRequestBytes = 1024 * 1024;
// An upstream answer over this ends as a 502: an answer is read whole before it goes back.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;
// Callers served at once; the others wait for a free thread. Each waits on its upstream.
constexpr std::size_t kCallerThreads = 128;
// Requests one caller connection may carry. cpp-httplib's default of 5 makes
// a caller that keeps its connection, as the plugin's does, connect anew
// every fifth completion.
constexpr std::size_t kRequestsPerConnection = 100000;
// How often a caller waiting on the upstream is looked for: one who hung up
// has its request upstream abandoned, so the server stops working on it.
constexpr std::chrono::milliseconds kCallerCheckInterval{250};

void print(const std::string& line) { relayLine(line); }

// --latest-only's answer to a completion that a newer one replaced while it waited.
const ApiError kSuperseded{409,
                           "A newer request came while this one waited for the upstream, so this one was not sent "
                           "(quiplark-relay --latest-only)",
                           "invalid_request_error", "", "superseded"};

void sendError(httplib::Response& res, const ApiError& error) {
    res.status = error.status;
    res.set_content(errorBody(error), "application/json");
}

}  // namespace

common::HttpOptions upstreamHttpOptions(const RelayOptions& options) {
    common::HttpOptions http;
    // Silence, not the whole exchange, is bounded: a long answer that keeps coming is not cut.
    http.timeout = std::chrono::milliseconds(std::numeric_limits<int>::max());
    http.silenceTimeout = options.upstreamTimeout;
    http.maxBodyBytes = kMaxAnswerBytes;
    // The relay tells its own troubles, in its own words, without the service's lines.
    http.diagnostics = [](const std::string&) {};
    return http;
}

struct RelayServer::Face {
    RelayOptions options;
    std::unique_ptr<common::HttpService> upstream;
    std::unique_ptr<SystemPromptFile> persona;  // --system-prompt, or null
    std::unique_ptr<LatestOnlyGate> gate;       // --latest-only, or null
    TroubleMemory troubles;                     // the kinds told in the chat since the last completion
    TimedServer server{print};
    socket_t listening = INVALID_SOCKET;
    int port = 0;

    Face(RelayOptions relayOptions, std::unique_ptr<common::HttpService> service, std::unique_ptr<SystemPromptFile> prompt)
        : options(std::move(relayOptions)),
          upstream(std::move(service)),
          persona(std::move(prompt)),
          gate(options.latestOnly ? std::make_unique<LatestOnlyGate>() : nullptr) {}

    void route();
    void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    void completion(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void relayCompletion(const httplib::Request& req, httplib::Response& res, std::string text, Json body);
    std::optional<Trouble> troubleToTell(const common::HttpAnswer& answer);
    void refuse(httplib::Response& res, const ApiError& error);
    void refuseCaller(const httplib::Request& req, httplib::Response& res, const std::string& refusal);
    bool callerGone(const httplib::Request& req) const;
    RewriteFlags rewriteFlags();
    void tell(const CompletionOutcome& outcome) const;
    void health(const httplib::Request& req, httplib::Response& res);
    std::optional<common::HttpAnswer> ask(const httplib::Request& caller, const std::string& verb, const std::string& path,
                                          std::string body);
    void passBack(httplib::Response& res, std::optional<common::HttpAnswer> answer);
    ApiError failure(const common::HttpAnswer& answer) const;
    std::string redacted(std::string text) const;
    void say(const std::string& line) const { print(redacted(line)); }
};

void RelayServer::Face::route() {
    server.new_task_queue = [] { return new httplib::ThreadPool(kCallerThreads); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(kRequestsPerConnection);
    server.set_payload_max_length(kMaxRequestBytes);
    takeServerSocket(server, listening);
    const auto plain = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); };
    const auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        dispatch(req, res, &reader);
    };
    server.Get(".*", plain);
    server.Post(".*", withBody);
    server.Put(".*", withBody);
    server.Patch(".*", withBody);
    server.Delete(".*", plain);
    server.Options(".*", plain);
}

void RelayServer::Face::dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    const std::optional<std::string> origin = req.has_header("Origin") ? std::optional(req.get_header_value("Origin")) : std::nullopt;
    if (const std::string refusal = callerRefusal(origin, req.get_header_value("Host"), port); !refusal.empty())
        return refuseCaller(req, res, refusal);
    const std::string& path = req.path;
    const bool readOnly = req.method == "GET" || req.method == "HEAD";
    if (path == "/health" && readOnly) return health(req, res);
    if (path == "/v1/chat/completions" && req.method == "POST" && reader) return completion(req, res, *reader);
    if ((path == "/v1/models" || path.rfind("/v1/models/", 0) == 0) && req.method == "GET")
        return passBack(res, ask(req, "GET", path, ""));
    if (path == "/v1/chat/completions" || path == "/health" || path == "/v1/models")
        return sendError(res, {405, "Method " + req.method + " is not allowed on " + path});
    sendError(res, {404, "Invalid URL (" + req.method + " " + path + ")", "invalid_request_error", "", "unknown_url"});
}

void RelayServer::Face::completion(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    // Past the bound the rest of the body is read and dropped, so the caller, still sending, gets its 413.
    std::string text;
    std::size_t size = 0;
    const bool read = reader([&](const char* data, std::size_t length) {
        size += length;
        if (size <= kMaxRequestBytes) text.append(data, length);
        return true;
    });
    const bool tooLarge = size > kMaxRequestBytes || (req.get_header_value_count("Content-Length") > 0 &&
                                                      req.get_header_value<std::uint64_t>("Content-Length") > kMaxRequestBytes);
    if (tooLarge) return refuse(res, {413, "The request body exceeds " + std::to_string(kMaxRequestBytes) + " bytes"});
    if (!read) {
        // The caller broke off its request while sending it (or was too slow, as the server says): nobody is left to answer.
        if (!requestCameLate()) say("the request could not be read: the caller broke off its body");
        return;
    }
    auto body = checkCompletionRequest(text);
    if (!body) return refuse(res, {400, body.error(), "invalid_request_error", body.where()});
    relayCompletion(req, res, std::move(text), std::move(*body));
}

// A checked completion: its turn (--latest-only), its rewrite, upstream and back.
void RelayServer::Face::relayCompletion(const httplib::Request& req, httplib::Response& res, std::string text, Json body) {
    if (gate && !gate->waitForTurn()) {
        sendError(res, kSuperseded);
        return tell({CompletionOutcome::Kind::kSuperseded, kSuperseded.status});
    }
    const UpstreamTurn turn(gate.get());
    // It may have waited in the queue of callers or for its turn: one that has gone is not sent.
    if (callerGone(req)) return;
    // The relay's own chat lines came back in the plugin's conversation: the model is not to read them.
    if (options.troubleLines && dropTroubleLines(body)) text = body.dump(2);
    const RewriteFlags flags = rewriteFlags();
    std::string sent = upstreamBody(text, body, flags);
    if (options.logRequests) {
        const Json relayed = Json::parse(sent);
        const auto field = [&](const char* name) { return relayed.contains(name) ? relayed[name].dump() : std::string("null"); };
        say("relayed model " + field("model") + ", temperature " + field("temperature") + ", authorization " +
            (options.apiKey ? "present" : "absent"));
    }
    const auto asked = std::chrono::steady_clock::now();
    std::optional<common::HttpAnswer> answer = ask(req, "POST", "/v1/chat/completions", std::move(sent));
    if (!answer) return;  // the caller hung up, as ask() has said
    const std::optional<Trouble> trouble = troubleToTell(*answer);
    // Told in the chat: the plain answer is made (and its lines said) all the same, for the relay's line.
    httplib::Response plain;
    passBack(trouble ? plain : res, std::move(answer));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    CompletionOutcome outcome{CompletionOutcome::Kind::kSent, res.status, took, completionModel(body, flags)};
    if (trouble) {
        outcome.status = plain.status;
        outcome.toldInChat = troubleName(*trouble);
        res.status = 200;
        res.set_content(troubleReply(troubleLine(*trouble, options)), "application/json");
    }
    tell(outcome);
}

// The trouble in a completion's answer when the player is to be told of it
// now: the first of its kind since a completion came back, which clears them.
std::optional<Trouble> RelayServer::Face::troubleToTell(const common::HttpAnswer& answer) {
    if (!options.troubleLines) return std::nullopt;
    const std::optional<Trouble> trouble = troubleIn(answer);
    if (!trouble) {
        troubles.clear();
        return std::nullopt;
    }
    return troubles.firstOf(*trouble) ? trouble : std::nullopt;
}

void RelayServer::Face::refuse(httplib::Response& res, const ApiError& error) {
    sendError(res, error);
    tell({CompletionOutcome::Kind::kRefused, error.status});
}

// A 403, and a line that tells the player which page or name tried; never the body.
void RelayServer::Face::refuseCaller(const httplib::Request& req, httplib::Response& res, const std::string& refusal) {
    const bool page = req.has_header("Origin");
    const std::string header = page ? "Origin" : "Host";
    const std::string value = Json(req.get_header_value(header.c_str())).dump(-1, ' ', false, Json::error_handler_t::replace);
    say("refused " + req.method + " " + Json(req.path).dump(-1, ' ', false, Json::error_handler_t::replace) + " with " + header +
        " " + value + ": " + (page ? "a web page's request" : "not addressed to this machine") + ", not served");
    sendError(res, {403, refusal, "invalid_request_error", "", "forbidden_caller"});
}

bool RelayServer::Face::callerGone(const httplib::Request& req) const {
    if (!callerHungUp({req.local_port, req.remote_port})) return false;
    say("caller disconnected before its request went to " + options.upstream.origin + ", so it was not sent");
    return true;
}

// The command line's flags, with the persona file's text as it stands now.
RewriteFlags RelayServer::Face::rewriteFlags() {
    RewriteFlags flags = options.rewrite;
    if (!persona) return flags;
    SystemPromptFile::Current prompt = persona->current();
    if (!prompt.notice.empty()) say(prompt.notice);
    flags.systemPrompt = std::move(prompt.text);
    return flags;
}

void RelayServer::Face::tell(const CompletionOutcome& outcome) const {
    if (!options.quiet) say(completionLine(outcome, std::chrono::system_clock::now()));
}

// GET BASE/v1/models tells whether the upstream answers; any HTTP status
// counts, since a server that wants a key still answers.
void RelayServer::Face::health(const httplib::Request& req, httplib::Response& res) {
    const std::optional<common::HttpAnswer> answer = ask(req, "GET", "/v1/models", "");
    if (!answer) return;
    if (answer->failure != common::HttpFailure::kNone) return sendError(res, failure(*answer));
    const Json report = {{"status", "ok"}, {"upstream", options.upstream.base}, {"upstream_status", answer->status}};
    res.set_content(report.dump(), "application/json");
}

// The upstream's answer; none when the caller hung up first.
std::optional<common::HttpAnswer> RelayServer::Face::ask(const httplib::Request& caller, const std::string& verb,
                                                         const std::string& path, std::string body) {
    if (callerGone(caller)) return std::nullopt;
    const CallerConnection connection{caller.local_port, caller.remote_port};
    auto answer = awaitAnswer(*upstream, upstreamRequest(options, verb, path, std::move(body)), kCallerCheckInterval,
                              [&] { return callerHungUp(connection); });
    if (!answer) say("caller disconnected, its request to " + options.upstream.origin + " was aborted");
    return answer;
}

void RelayServer::Face::passBack(httplib::Response& res, std::optional<common::HttpAnswer> reply) {
    if (!reply) return;  // nobody is left to answer
    common::HttpAnswer& answer = *reply;
    if (answer.failure == common::HttpFailure::kBrokenOff) {
        // The answer had begun: all that can be done is to cut it off.
        say("the answer from " + options.upstream.origin + " broke off: " + redacted(answer.reason));
        res.status = 502;
        res.set_content_provider(1, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (answer.failure != common::HttpFailure::kNone) return sendError(res, failure(answer));
    if (common::nestsDeeperThan(answer.body)) {
        // The caller would parse it: a plugin, or another relay, could end on it as the relay would.
        const ApiError tooDeep{502,
                               "The upstream " + options.upstream.origin + " answered with JSON nested deeper than " +
                                   std::to_string(common::kMaxJsonNesting) + " levels, the relay's bound",
                               "server_error", "", "upstream_answer_too_deep"};
        say(tooDeep.message);
        return sendError(res, tooDeep);
    }
    res.status = answer.status;
    // Some hosted services quote the key they refuse: it goes back without it.
    res.set_content(redacted(std::move(answer.body)), answer.contentType.empty() ? std::string("application/json") : answer.contentType);
}

ApiError RelayServer::Face::failure(const common::HttpAnswer& answer) const {
    const std::string& origin = options.upstream.origin;
    ApiError error{502, "", "server_error", "", "upstream_unreachable"};
    if (answer.failure == common::HttpFailure::kTimedOut) {
        error = {504, "The upstream " + origin + " did not answer within " + std::to_string(options.upstreamTimeout.count()) + " ms",
                 "server_error", "", "upstream_timeout"};
    } else if (answer.failure == common::HttpFailure::kTooLarge) {
        error.message = "The upstream " + origin + " answered with more than " + std::to_string(kMaxAnswerBytes) + " bytes";
    } else {
        error.message = "The upstream " + origin + " cannot be reached: " + redacted(answer.reason);
    }
    say(error.message);
    return error;
}

// Error texts come from the network library; the key must never travel in one.
std::string RelayServer::Face::redacted(std::string text) const { return withoutKey(std::move(text), options.apiKey); }

RelayServer::RelayServer(RelayOptions options, std::unique_ptr<common::HttpService> upstream,
                         std::unique_ptr<SystemPromptFile> persona)
    : face_(std::make_unique<Face>(std::move(options), std::move(upstream), std::move(persona))) {
    face_->route();
}

RelayServer::~RelayServer() = default;

common::Checked<int> RelayServer::bind() {
    const int port = face_->options.port == 0 ? face_->server.bind_to_any_port("127.0.0.1")
                                              : (face_->server.bind_to_port("127.0.0.1", face_->options.port) ? face_->options.port : -1);
    if (port <= 0)
        return common::Failure{"cannot listen on 127.0.0.1:" + std::to_string(face_->options.port) +
                               ": the port is taken or cannot be opened"};
    widenBacklog(face_->listening);
    face_->port = port;
    return port;
}

void RelayServer::serve() { face_->server.listen_after_bind(); }

void RelayServer::stop() { face_->server.stop(); }

}  // namespace relay
