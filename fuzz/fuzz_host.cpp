// The fuzz targets' in-process host (see fuzz_host.h).
#include "fuzz_host.h"

#include <cstdlib>
#include <future>
#include <iostream>

namespace quiplark_fuzz {

FuzzHost& FuzzHost::instance() {
    // Never destroyed: it lives as long as the fuzzing process.
    static FuzzHost* host = new FuzzHost();
    return *host;
}

FuzzHost::FuzzHost() {
    standin::HostOptions options;
    options.echo = false;
    host_ = std::make_unique<standin::Host>(options);
    auto http = std::make_unique<CapturingHttp>();
    http_ = http.get();
    host_->useHttpService(std::move(http));
    plugin_ = std::make_shared<Quiplark>();
    host_->adoptPlugin(plugin_);
    host_->runLine("match_start");
    if (!host_->world().inMatch()) {
        std::cerr << "fuzz host: the match did not start\n";
        std::abort();
    }
    parkGameThread();
    clearOutput();
}

// The game thread waits for good inside one work item: from here on the
// fuzzing thread stands in for it, and what the plugin schedules stays queued.
void FuzzHost::parkGameThread() {
    auto parked = std::make_shared<std::promise<void>>();
    std::future<void> isParked = parked->get_future();
    host_->loop().post([parked] {
        parked->set_value();
        std::promise<void> never;
        never.get_future().wait();
    });
    isParked.wait();
}

void FuzzHost::clearOutput() {
    host_->console().clear();
    http_->requests.clear();
    host_->loop().clearPending();
}

std::vector<std::string> FuzzHost::consoleLines() const { return host_->console().consoleTexts(); }

std::vector<std::pair<std::string, std::string>> FuzzHost::chatLines() const {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& line : host_->console().chatLines()) lines.emplace_back(line.sender, line.text);
    return lines;
}

std::string FuzzHost::value(const std::string& variable) const {
    standin::Variable* found = host_->variables().find(variable);
    if (found == nullptr) {
        std::cerr << "fuzz host: no variable " << variable << "\n";
        std::abort();
    }
    return host_->variables().get(*found);
}

void FuzzHost::setValue(const std::string& variable, const std::string& value) {
    standin::Variable* found = host_->variables().find(variable);
    if (found == nullptr) {
        std::cerr << "fuzz host: no variable " << variable << "\n";
        std::abort();
    }
    host_->variables().set(*found, value);
}

}  // namespace quiplark_fuzz
