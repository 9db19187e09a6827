// quiplark-relay --check: the setup tried as the plugin would use it, step by
// step, each with a line in plain words (upstream_diagnosis.h):
//  - models: the probe of GET /v1/models (upstream_probe.h);
//  - completion: one small completion in the plugin's shape (its model, seed
//    and a temperature of 50) through the relay's own rewrite, with the key;
//    not sent when nothing could be reached at all.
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
