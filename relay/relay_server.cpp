// The relay's routes and a completion's way (see relay_server.h): the face
// hands each request here on one of its threads; what waits, waits on the
// HTTP client's thread, and the reply goes back through the caller's handle.
#include "relay/relay_server.h"

#include <chrono>

#include "common/plugin_completion.h"
#include "relay/json.h"
#include "relay/key_redaction.h"
#include "relay/relay_log.h"
#include "relay/request/caller_check.h"
#include "relay/request/completion_check.h"
#include "relay/request/completion_line.h"
#include "relay/messages.h"
#include "relay/request/latest_only.h"
#include "relay/request/request_rewrite.h"
#include "relay/request/route.h"
#include "relay/trouble/answer_trouble.h"
#include "relay/trouble/told_lines.h"
#include "relay/trouble/trouble_memory.h"
#include "relay/trouble/trouble_reply.h"
#include "relay/trouble/trouble_words.h"
#include "relay/upstream/upstream_call.h"
#include "relay/upstream/upstream_reply.h"

namespace relay {
namespace {

// A caller's body over the face's bound is refused with 413.
constexpr std::size_t kMaxRequestBytes = FaceBounds{}.maxBodyBytes;

// --latest-only's answer to a completion that a newer one replaced while it waited.
const ApiError kSuperseded{409,
                           "A newer request came while this one waited for the upstream, so this one was not sent "
                           "(quiplark-relay --latest-only)",
                           "invalid_request_error", "", "superseded"};

}  // namespace

struct RelayServer::Routes {
    RelayOptions options;
    UpstreamOptions upstreamOptions;  // what the upstream's part is given of them
    std::unique_ptr<common::HttpService> upstream;
    std::unique_ptr<SystemPromptFile> persona;  // --system-prompt, or null
    std::unique_ptr<LatestOnlyGate> gate;       // --latest-only, or null
    TroubleMemory troubles;                     // the kinds told in the chat since the last completion
    TroubleWordsSetting troubleWords;           // what their lines name
    int port = 0;

    Routes(RelayOptions relayOptions, std::unique_ptr<common::HttpService> service, std::unique_ptr<SystemPromptFile> prompt)
        : options(std::move(relayOptions)),
          upstreamOptions(upstreamOptionsOf(options)),
          upstream(std::move(service)),
          persona(std::move(prompt)),
          gate(options.latestOnly ? std::make_unique<LatestOnlyGate>() : nullptr),
          troubleWords(troubleWordsOf(options)) {}

    // A completion checked and ready to go upstream.
    struct Completion {
        Caller caller;
        std::string text;
        Json body;
    };
    using Answered = std::function<void(common::HttpAnswer answer)>;

    void dispatch(CallerRequest request, const Caller& caller);
    void completion(CallerRequest request, const Caller& caller);
    void relayCompletion(Completion completion, std::shared_ptr<HeldTurn> turn);
    void completionAnswered(const Caller& caller, const Json& body, const RewriteFlags& flags,
                            std::chrono::steady_clock::time_point asked, common::HttpAnswer answer);
    std::optional<Trouble> troubleToTell(const common::HttpAnswer& answer);
    void refuse(const Caller& caller, const ApiError& error);
    void refuseCaller(const CallerRequest& request, const Caller& caller, const CallerRefusal& refusal);
    bool notSent(const Caller& caller) const;
    RewriteFlags rewriteFlags();
    void tell(const CompletionOutcome& outcome) const;
    void health(const Caller& caller);
    void ask(const Caller& caller, const std::string& verb, const UpstreamPath& path, std::string body, Answered answered,
             std::function<void()> left = {});
    CallerReply passBack(common::HttpAnswer answer) const;
    void say(const std::string& line) const { relayLine(withoutKey(line, options.apiKey)); }
};

void RelayServer::Routes::dispatch(CallerRequest request, const Caller& caller) {
    if (const auto refusal = callerRefusal(request, port)) return refuseCaller(request, caller, *refusal);
    const Route route = routeOf(request.method, request.target);
    const std::string& method = request.method;
    const std::string path(request.path());
    switch (route.kind) {
    case Route::Kind::kHealth:
        return health(caller);
    case Route::Kind::kCompletion:
        return completion(std::move(request), caller);
    case Route::Kind::kPassedOn:
        return ask(caller, "GET", *route.upstream, "", [this, caller](common::HttpAnswer answer) { caller.answer(passBack(std::move(answer))); });
    case Route::Kind::kWrongMethod:
        say("refused " + method + " " + quoted(path) + ": not a method the relay serves there, not sent");
        return caller.answer(errorReply({405, "Method " + method + " is not allowed on " + path}));
    case Route::Kind::kUnknown:
        say("refused " + method + " " + quoted(path) + ": not a path the relay passes on, not sent");
        return caller.answer(errorReply({404, "Invalid URL (" + method + " " + path + ")", "invalid_request_error", "", "unknown_url"}));
    }
}

void RelayServer::Routes::completion(CallerRequest request, const Caller& caller) {
    // The face read the whole of a body past its bound and dropped it, so the caller, still sending, gets its 413.
    if (request.bodyTooLarge)
        return refuse(caller, {413, "The request body exceeds " + std::to_string(kMaxRequestBytes) + " bytes"});
    auto body = checkCompletionRequest(request.body);
    if (!body) return refuse(caller, {400, body.error(), "invalid_request_error", body.where()});
    Completion checked{caller, std::move(request.body), std::move(*body)};
    if (!gate) return relayCompletion(std::move(checked), nullptr);
    gate->whenTurn([this, checked = std::move(checked)](bool mayGo) mutable {
        if (!mayGo) {
            checked.caller.answer(errorReply(kSuperseded));
            return tell({CompletionOutcome::Kind::kSuperseded, kSuperseded.status});
        }
        relayCompletion(std::move(checked), std::make_shared<HeldTurn>(gate.get()));
    });
}

// A checked completion whose turn has come: its rewrite, upstream and back.
void RelayServer::Routes::relayCompletion(Completion completion, std::shared_ptr<HeldTurn> turn) {
    // It may have waited for its turn: one whose caller has gone is not sent.
    if (notSent(completion.caller)) return;
    // The relay's own chat lines came back in the plugin's conversation: the model is not to read them.
    // What is left is written as the plugin writes its body, so the upstream sees the plugin's layout.
    if (options.troubleLines && dropTroubleLines(completion.body)) completion.text = completion.body.dump(common::kPluginBodyIndent);
    const RewriteFlags flags = rewriteFlags();
    std::string sent = upstreamBody(completion.text, completion.body, flags);
    if (options.logRequests) say(relayedLine(completion.body, flags, options.apiKey.has_value()));
    const auto asked = std::chrono::steady_clock::now();
    const Caller caller = completion.caller;
    auto answered = [this, caller, body = std::move(completion.body), flags, asked, turn](common::HttpAnswer answer) {
        completionAnswered(caller, body, flags, asked, std::move(answer));
        if (turn) turn->giveBack();
    };
    ask(caller, "POST", UpstreamPath::completions(), std::move(sent), std::move(answered), [turn] {
        if (turn) turn->giveBack();
    });
}

void RelayServer::Routes::completionAnswered(const Caller& caller, const Json& body, const RewriteFlags& flags,
                                             std::chrono::steady_clock::time_point asked, common::HttpAnswer answer) {
    const std::optional<Trouble> trouble = troubleToTell(answer);
    // Told in the chat: the plain answer is made (and its lines said) all the same, for the relay's line.
    CallerReply reply = passBack(std::move(answer));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    CompletionOutcome outcome{CompletionOutcome::Kind::kSent, reply.status, took, completionModel(body, flags)};
    // The reply line is read from the answer as it goes back, the key taken out of it.
    std::string replied;
    if (trouble) {
        outcome.toldInChat = troubleName(*trouble);
        reply = {200, "application/json", troubleReply(troubleLine(*trouble, troubleWords)), false};
    } else if (options.logRequests && reply.status == 200 && !reply.cutOff) {
        replied = repliedLine(reply);
    }
    caller.answer(std::move(reply));
    tell(outcome);
    if (!replied.empty()) say(replied);
}

// The trouble in a completion's answer when the player is to be told of it
// now: the first of its kind since a completion came back, which clears them.
std::optional<Trouble> RelayServer::Routes::troubleToTell(const common::HttpAnswer& answer) {
    if (!options.troubleLines) return std::nullopt;
    const std::optional<Trouble> trouble = troubleIn(answer);
    if (!trouble) {
        troubles.clear();
        return std::nullopt;
    }
    return troubles.firstOf(*trouble) ? trouble : std::nullopt;
}

void RelayServer::Routes::refuse(const Caller& caller, const ApiError& error) {
    caller.answer(errorReply(error));
    tell({CompletionOutcome::Kind::kRefused, error.status});
}

// A 403 (a 400 for two Host headers), and a line that tells the player
// which page or name tried; never the body.
void RelayServer::Routes::refuseCaller(const CallerRequest& request, const Caller& caller, const CallerRefusal& refusal) {
    say("refused " + request.method + " " + quoted(std::string(request.path())) + " with " + refusal.shown + ": " +
        refusal.why + ", not served");
    const std::string code = refusal.status == 403 ? "forbidden_caller" : "";
    caller.answer(errorReply({refusal.status, refusal.message, "invalid_request_error", "", code}));
}

bool RelayServer::Routes::notSent(const Caller& caller) const {
    if (!caller.gone()) return false;
    say("caller disconnected before its request went to " + options.upstream.origin + ", so it was not sent");
    return true;
}

// The command line's flags, with the persona file's text as it stands now.
RewriteFlags RelayServer::Routes::rewriteFlags() {
    RewriteFlags flags = options.rewrite;
    if (!persona) return flags;
    SystemPromptFile::Current prompt = persona->current();
    if (!prompt.notice.empty()) say(prompt.notice);
    flags.systemPrompt = std::move(prompt.text);
    return flags;
}

void RelayServer::Routes::tell(const CompletionOutcome& outcome) const {
    if (!options.quiet) say(completionLine(outcome, std::chrono::system_clock::now()));
}

// GET BASE/v1/models tells whether the upstream answers; any HTTP status
// counts, since a server that wants a key still answers.
void RelayServer::Routes::health(const Caller& caller) {
    ask(caller, "GET", UpstreamPath::models(), "", [this, caller](common::HttpAnswer answer) {
        if (answer.failure != common::HttpFailure::kNone) {
            UpstreamReply failed = upstreamFailure(answer, upstreamOptions);
            say(failed.line);
            return caller.answer(std::move(failed.reply));
        }
        const Json report = {{"status", "ok"}, {"upstream", options.upstream.base}, {"upstream_status", answer.status}};
        caller.answer({200, "application/json", report.dump(), false});
    });
}

// Sends the request upstream unless the caller has gone; `answered` hears
// its answer, or, when the caller hangs up first, the request is abandoned
// and `left` runs.
void RelayServer::Routes::ask(const Caller& caller, const std::string& verb, const UpstreamPath& path, std::string body, Answered answered,
                              std::function<void()> left) {
    if (notSent(caller)) {
        if (left) left();
        return;
    }
    const auto id = upstream->exchange(upstreamRequest(upstreamOptions, verb, path, std::move(body)), std::move(answered));
    caller.whenGone([this, id, left = std::move(left)] {
        upstream->abandon(id);
        say("caller disconnected, its request to " + options.upstream.origin + " was aborted");
        if (left) left();
    });
}

CallerReply RelayServer::Routes::passBack(common::HttpAnswer answer) const {
    UpstreamReply reply = replyFromUpstream(std::move(answer), upstreamOptions);
    if (!reply.line.empty()) say(reply.line);
    return std::move(reply.reply);
}

RelayServer::RelayServer(RelayOptions options, std::unique_ptr<common::HttpService> upstream,
                         std::unique_ptr<SystemPromptFile> persona)
    : routes_(std::make_unique<Routes>(std::move(options), std::move(upstream), std::move(persona))) {
    FaceBounds bounds;
    const ApiError busy{503,
                        "The relay holds " + std::to_string(bounds.maxConnections) +
                            " connections, the most it takes at once; this one was closed. Try again soon",
                        "server_error", "", "relay_busy"};
    face_ = std::make_unique<CallerFace>(
        [routes = routes_.get()](CallerRequest request, Caller caller) { routes->dispatch(std::move(request), caller); },
        [routes = routes_.get()](const std::string& line) { routes->say(line); }, bounds, errorReply(busy));
}

RelayServer::~RelayServer() = default;

common::Checked<int> RelayServer::bind() {
    const std::optional<int> port = face_->bind(routes_->options.port);
    if (!port)
        return common::Failure{"cannot listen on 127.0.0.1:" + std::to_string(routes_->options.port) +
                               ": the port is taken or cannot be opened"};
    routes_->port = *port;
    return *port;
}

void RelayServer::serve() { face_->serve(); }

void RelayServer::stop() { face_->stop(); }

}  // namespace relay
