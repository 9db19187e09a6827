// The in-process test host.
#include "tests/support/hosted_plugin.h"

#include <stdexcept>

namespace quiplark_test {

// Runs a host and a Quiplark object inside the test process and passes each test call on to the
// host's loop, variables or console. The constructor builds the host first, then swaps in any
// given HTTP service, then hands over the plugin, and the destructor unloads it while both still
// exist. Variable writes go through the game thread, while reads of variables and output happen on
// the calling thread.
standin::HostOptions quietHostOptions() {
    standin::HostOptions options;
    options.echo = false;
    return options;
}

std::string builtModulePath() { return QUIPLARK_MODULE_PATH; }
std::string builtHostPath() { return QUIPLARK_HOST_PATH; }

HostedPlugin::HostedPlugin() : HostedPlugin(nullptr) {}

namespace {
standin::HostOptions quietHostSendingTo(std::string server) {
    standin::HostOptions options = quietHostOptions();
    options.server = std::move(server);
    return options;
}
}  // namespace

HostedPlugin::HostedPlugin(std::unique_ptr<common::HttpService> http, std::string server)
    : host_(std::make_unique<standin::Host>(quietHostSendingTo(std::move(server)))) {
    // Must come before adoption, so that the plugin never meets the real service when a
    // replacement was given.
    if (http) host_->useHttpService(std::move(http));
    plugin_ = std::make_shared<Quiplark>();
    host_->adoptPlugin(plugin_);
}

HostedPlugin::~HostedPlugin() {
    host_->unloadPlugin();
    plugin_.reset();
    host_.reset();
}

void HostedPlugin::onGameThread(const std::function<void()>& work) { host_->loop().runAndWait(work); }

void HostedPlugin::runLine(const std::string& line) { host_->runLine(line); }

// The count must not be negative: the cast would turn -1 into 2^64 - 1 frames.
void HostedPlugin::waitFrames(int frames) { host_->loop().waitFrames(static_cast<std::uint64_t>(frames)); }

std::string HostedPlugin::value(const std::string& variable) {
    standin::Variable* found = host_->variables().find(variable);
    if (!found) throw std::runtime_error("no variable " + variable);
    return host_->variables().get(*found);
}

void HostedPlugin::setValue(const std::string& variable, const std::string& value) {
    // Looked up on the calling thread, so an unknown name throws straight into the test.
    standin::Variable* found = host_->variables().find(variable);
    if (!found) throw std::runtime_error("no variable " + variable);
    onGameThread([&] { host_->variables().set(*found, value); });
}

std::vector<std::string> HostedPlugin::console() { return host_->console().consoleTexts(); }

std::vector<std::pair<std::string, std::string>> HostedPlugin::chat() {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& line : host_->console().chatLines()) lines.emplace_back(line.sender, line.text);
    return lines;
}

void HostedPlugin::clearOutput() { host_->console().clear(); }

}  // namespace quiplark_test
