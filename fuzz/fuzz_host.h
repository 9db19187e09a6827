// The in-process host the fuzz targets share: one stand-in host and one
// plugin object per process, made on first use. Once the plugin has loaded and
// the match has started, the game thread is parked inside one work item, so
// every input runs on the fuzzing thread alone, with no frame racing it and no
// thread started per input; a task the plugin schedules stays queued, where
// the target can see it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/Quiplark.h"
#include "standin/host.h"

namespace quiplark_fuzz {

// Keeps the requests the plugin sends and answers none of them.
class CapturingHttp final : public common::HttpService {
public:
    void send(common::HttpRequest request, Callback /*callback*/) override { requests.push_back(std::move(request)); }
    std::size_t inFlight() const override { return 0; }
    void cancelAll() override {}

    std::vector<common::HttpRequest> requests;
};

class FuzzHost {
public:
    static FuzzHost& instance();

    standin::Host& host() { return *host_; }
    Quiplark& plugin() { return *plugin_; }
    CapturingHttp& http() { return *http_; }

    // Clears the console, the chat box, the captured requests and the queued tasks.
    void clearOutput();
    std::vector<std::string> consoleLines() const;
    std::vector<std::pair<std::string, std::string>> chatLines() const;  // (sender, text)
    std::size_t pendingTasks() const { return host_->loop().pending(); }

    std::string value(const std::string& variable) const;
    // Stores a value as the player would; change handlers run.
    void setValue(const std::string& variable, const std::string& value);

private:
    FuzzHost();
    void parkGameThread();

    std::unique_ptr<standin::Host> host_;
    std::shared_ptr<Quiplark> plugin_;
    CapturingHttp* http_ = nullptr;
};

}  // namespace quiplark_fuzz
