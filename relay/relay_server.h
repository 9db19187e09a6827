// quiplark-relay: the fixed request the plugin can make (127.0.0.1:5001,
// model "code-llama", no key, an integer temperature) passed on to a real
// OpenAI-compatible server, the upstream.
//  - its HTTP face on cpp-httplib, on 127.0.0.1 only: POST
//    /v1/chat/completions checked (completion_check.h), rewritten
//    (request_rewrite.h: model, temperature scale, the persona of
//    system_prompt.h, read again when its file changes) and sent upstream
//    with the key; GET /v1/models and /v1/models/ID passed on; GET /health
//    asks the upstream's /v1/models;
//  - with --latest-only one completion upstream at a time; one waiting when a
//    newer one comes is answered 409 "superseded" and never sent (latest_only.h);
//  - a line per completion answered on standard error (completion_line.h),
//    unless --quiet; every line through the one writer (relay_log.h), which
//    copies it to the --log-file;
//  - a completion that cannot be had answered, the first time of its kind,
//    with a chat line saying what is wrong (trouble_line.h), and those lines
//    taken out of the conversations that go upstream; not with --no-trouble-lines;
//  - callers that are not programs on this machine refused (caller_check.h);
//  - the upstream's status, content type and body back unchanged; its own
//    failures as 502 upstream_unreachable and 504 upstream_timeout, an answer
//    that breaks off or stalls after it began cut off;
//  - a caller that hangs up while it waits has its request upstream
//    abandoned (caller_connection.h), so the server stops working on it;
//  - behind it the HTTP client the host uses (common/http), libcurl or WinHTTP.
//  - beside it (main.cpp): the start-up probe of the upstream and its one
//    line (upstream_probe.h), and --check (setup_check.h), both told in plain
//    words by the diagnosis of the upstream's answers (upstream_diagnosis.h).
// Not handled: a streamed answer comes back whole once it has ended, not
// piece by piece; on Windows an abandoned request's answer is awaited and
// thrown away (WinHTTP cannot end a blocked exchange).
#pragma once

#include <memory>
#include <string>

#include "common/http/http_service.h"
#include "relay/options.h"
#include "relay/system_prompt.h"

namespace httplib {
class Server;
}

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
    struct Face;
    std::unique_ptr<Face> face_;
};

// The HTTP client options the relay asks upstream with.
common::HttpOptions upstreamHttpOptions(const RelayOptions& options);

}  // namespace relay
