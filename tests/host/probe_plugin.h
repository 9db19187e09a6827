// A plugin made by the test itself: the host adopts it as it would a
// module's, and its onLoad, onUnload and destructor run what the test gives.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/plugin.h"
#include "standin/host.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {

class ProbePlugin final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    std::function<void(ProbePlugin&)> load;
    std::function<void(ProbePlugin&)> unload;
    std::function<void()> destroyed;

    void onLoad() override {
        if (load) load(*this);
    }
    void onUnload() override {
        if (unload) unload(*this);
    }
    ~ProbePlugin() {
        if (destroyed) destroyed();
    }
};

// A quiet host with an adopted probe plugin, whose handles the test uses.
struct ProbeHost {
    explicit ProbeHost(standin::HostOptions options = quietHostOptions(),
                       std::function<void(ProbePlugin&)> load = nullptr)
        : host(std::make_unique<standin::Host>(std::move(options))) {
        auto plugin = std::make_shared<ProbePlugin>();
        plugin->load = std::move(load);
        probe = plugin.get();
        host->adoptPlugin(std::move(plugin));
        cvars = probe->cvarManager;
        game = probe->gameWrapper;
    }

    std::unique_ptr<standin::Host> host;
    ProbePlugin* probe = nullptr;  // valid until the plugin is unloaded
    std::shared_ptr<CVarManagerWrapper> cvars;
    std::shared_ptr<GameWrapper> game;
};

}  // namespace quiplark_test
