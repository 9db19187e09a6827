// quiplark-relay --check: the setup tried as the plugin would use it, step by
// step, each with a line in plain words (upstream_diagnosis.h):
//  - models: the probe of GET /v1/models (upstream_probe.h);
//  - the heading says which temperature it tries: the playground's default, 1,
//    and what --temperature-scale makes of it and of the panel's 1 to 100;
//  - persona: the --system-prompt file named, as it replaces the prompt of the
//    settings panel; one that cannot be read fails the check, as it stops the
//    real start (the other steps are still taken);
//  - completion: one completion as the plugin sends it with its defaults (its
//    model, temperature 1, seed 1, 100 tokens at most) through the relay's own
//    rewrite, the persona included, with the key; not sent when nothing could
//    be reached at all.
// The relay does not listen meanwhile.
#pragma once

#include <functional>
#include <string>

#include "common/http/http_service.h"
#include "relay/options.h"

namespace relay {

// The check's lines go to `say` one by one: a heading, a line per step, a
// verdict. True when a completion came back (status 200 with a choice).
// `probe` asks with probeHttpOptions(), `upstream` as the relay does.
bool checkSetup(const RelayOptions& options, common::HttpService& probe, common::HttpService& upstream,
                const std::function<void(const std::string& line)>& say);

}  // namespace relay
