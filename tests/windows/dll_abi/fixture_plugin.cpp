// A plugin-shaped DLL for the DLL checker's own test: it exports what a
// plugin exports, imports a handle's copy and destruction from the fixture
// host library and uses the C++ library's streams (msvcp140.dll). Built with
// FIXTURE_FAULTS it imports a member the host does not export and leaves out
// deleteMe, the two faults the test expects the checker to name.
#include <memory>
#include <sstream>
#include <string>

#include "fixture_sdk.h"

namespace BakkesMod::Plugin {
class __declspec(dllexport) BakkesModPlugin {
public:
    virtual void onLoad();
    virtual void onUnload();

private:
    std::shared_ptr<int> console_;
    std::shared_ptr<int> game_;
};
void BakkesModPlugin::onLoad() {}
void BakkesModPlugin::onUnload() {}
}  // namespace BakkesMod::Plugin

namespace {
std::string describe(const CVarWrapper& variable, int value) {
    CVarWrapper copy(variable);
#ifdef FIXTURE_FAULTS
    copy.Frobnicate();
#endif
    std::ostringstream text;
    text << "value " << value;
    return text.str();
}

// As a plugin does: its own class on the host's base class (no virtual
// destructor there), which uses the host's handle when it loads.
class FixturePlugin final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        if (variable_) describe(*variable_, 1);
    }

private:
    const CVarWrapper* variable_ = nullptr;
};
std::shared_ptr<FixturePlugin> singleton;
}

extern "C" {
struct Record {
    short version;
};
__declspec(dllexport) Record exports = {95};

__declspec(dllexport) std::uintptr_t getPlugin() {
    if (!singleton) singleton = std::make_shared<FixturePlugin>();
    return reinterpret_cast<std::uintptr_t>(&singleton);
}
#ifndef FIXTURE_FAULTS
__declspec(dllexport) void deleteMe() { singleton.reset(); }
#endif
}

