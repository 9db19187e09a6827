// A stand-in host in the test's own process with a Quiplark object made
// directly from the plugin's code: its handles come from the host and its
// onLoad runs on the game thread, as for a loaded module.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/Quiplark.h"
#include "standin/host.h"

namespace quiplark_test {

class HostedPlugin {
public:
    HostedPlugin();  // the real HTTP service, nothing rewritten
    // `http` in place of the real service (null: the real one); the plugin's
    // requests for its local origin go to `server` ("http://HOST:PORT", as
    // --server gives it; empty: nothing rewritten).
    explicit HostedPlugin(std::unique_ptr<common::HttpService> http, std::string server = "");
    ~HostedPlugin();

    standin::Host& host() { return *host_; }
    Quiplark& plugin() { return *plugin_; }

    // Runs `work` on the game thread and waits for it.
    void onGameThread(const std::function<void()>& work);
    // A console line as the player types it.
    void runLine(const std::string& line);
    void waitFrames(int frames);

    std::string value(const std::string& variable);
    void setValue(const std::string& variable, const std::string& value);

    std::vector<std::string> console();
    std::vector<std::pair<std::string, std::string>> chat();  // (sender, text)
    void clearOutput();

private:
    std::unique_ptr<standin::Host> host_;
    std::shared_ptr<Quiplark> plugin_;
};

// Host options for tests: no echo, no saved configuration.
standin::HostOptions quietHostOptions();

// The built module and host program (set by the build).
std::string builtModulePath();
std::string builtHostPath();

}  // namespace quiplark_test
