// quiplark-relay: the fixed request the plugin can make (127.0.0.1:5001,
// model "code-llama", no key, an integer temperature) passed on to a real
// OpenAI-compatible server, the upstream. Its parts, from the top down; each
// includes only those below it:
//  - here and main.cpp: the routes, and a completion's way from the face to
//    the upstream and back; setup/: beside them, the start-up probe of the
//    upstream and its one line (upstream_probe.h) and --check
//    (setup_check.h), told in plain words by the diagnosis of the upstream's
//    answers (upstream_diagnosis.h);
//  - options.h: the command line, of which each part below is handed only
//    what it uses; relay_log.h: every line through the one writer, which
//    copies it to the --log-file;
//  - face/: the face that takes callers, on 127.0.0.1 only (caller_face.h),
//    and tells when one hangs up;
//  - request/: what is done with a caller's request: callers that are not
//    programs on this machine refused (caller_check.h); POST
//    /v1/chat/completions checked (completion_check.h) and rewritten
//    (request_rewrite.h: model, temperature scale, the persona of
//    system_prompt.h, read again when its file changes); with --latest-only
//    one completion upstream at a time, one waiting when a newer one comes
//    answered 409 "superseded" and never sent (latest_only.h); the lines for
//    each completion (completion_line.h), unless --quiet;
//  - trouble/: the troubles told in the chat (trouble_kinds.h; not with
//    --no-trouble-lines): which kind an answer is, its line, the reply that
//    carries it, the lines taken out of the conversation the plugin sends
//    back, the kinds told;
//  - upstream/: the request sent upstream with the key (upstream_call.h) and
//    its answer back (upstream_reply.h), read by upstream_answer.h; behind it
//    the HTTP client the host uses (common/http), libcurl or WinHTTP;
//  - beneath them all: the messages the parts hand each other
//    (messages.h), the one JSON type (json.h), the key kept out of lines and
//    answers (key_redaction.h).
// A completion: the face reads it and hands it here; it is checked, waits
// its turn with --latest-only, has the relay's lines taken out and is
// rewritten, goes upstream; its answer comes back as it is, or, the first
// time of a trouble's kind, as that trouble's line. GET /v1/models and
// /v1/models/ID are passed on; GET /health asks the upstream's /v1/models.
// No thread waits for a caller: the face's threads read and write, the
// HTTP client's wait for the upstream, and a caller that hangs up has its
// request upstream abandoned, so the server stops working on it.
// Not handled: a streamed answer comes back whole once it has ended, not
// piece by piece; on Windows an abandoned request's answer is awaited and
// thrown away (WinHTTP cannot end a blocked exchange).
#pragma once

#include <memory>
#include <string>

#include "common/http/http_service.h"
#include "relay/face/caller_face.h"
#include "relay/options.h"
#include "relay/request/system_prompt.h"

namespace relay {

class RelayServer {
public:
    // `persona`: the --system-prompt file, opened by the caller so that a
    // file it cannot use stops the start; null without the flag.
    RelayServer(RelayOptions options, std::unique_ptr<common::HttpService> upstream,
                std::unique_ptr<SystemPromptFile> persona = nullptr);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Binds 127.0.0.1 at the options' port (0: a free one); the port bound,
    // or a failure to print.
    common::Checked<int> bind();
    // Serves until stop(); call after bind().
    void serve();
    void stop();

private:
    struct Routes;
    // The face outlives the routes: the upstream's callbacks hold its callers.
    std::unique_ptr<CallerFace> face_;
    std::unique_ptr<Routes> routes_;
};

}  // namespace relay
