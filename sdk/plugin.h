// The plugin base classes and the registration record a module exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "cvar.h"
#include "game.h"
#include "sdk_export.h"

namespace BakkesMod::Plugin {

// The base of every plugin. Defined here, so each module compiles and
// exports its own copy, as it does against the host's SDK. It has no
// virtual destructor: plugins are destroyed through their own type, never
// through this base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class SDK_PLUGIN_API BakkesModPlugin {
public:
    SDK_PLUGIN_MEMBER BakkesModPlugin() {}
    // Copies share both handles; moves take them over and leave the source
    // empty; destruction releases the game handle first, then the console
    // handle (members go in reverse order).
    SDK_PLUGIN_MEMBER BakkesModPlugin(const BakkesModPlugin& other)
        : cvarManager(other.cvarManager), gameWrapper(other.gameWrapper) {}
    SDK_PLUGIN_MEMBER BakkesModPlugin(BakkesModPlugin&& other) noexcept
        : cvarManager(std::move(other.cvarManager)), gameWrapper(std::move(other.gameWrapper)) {}
    SDK_PLUGIN_MEMBER BakkesModPlugin& operator=(const BakkesModPlugin& other) {
        cvarManager = other.cvarManager;
        gameWrapper = other.gameWrapper;
        return *this;
    }
    SDK_PLUGIN_MEMBER BakkesModPlugin& operator=(BakkesModPlugin&& other) noexcept {
        cvarManager = std::move(other.cvarManager);
        gameWrapper = std::move(other.gameWrapper);
        return *this;
    }
    SDK_PLUGIN_MEMBER ~BakkesModPlugin() {}

    SDK_PLUGIN_MEMBER virtual void onLoad() {}
    SDK_PLUGIN_MEMBER virtual void onUnload() {}

    // Filled in by the host after getPlugin and before onLoad.
    std::shared_ptr<CVarManagerWrapper> cvarManager;
    std::shared_ptr<GameWrapper> gameWrapper;
};
#pragma GCC diagnostic pop

class PluginSettingsWindow {
public:
    virtual ~PluginSettingsWindow() = default;
    virtual void DrawSettingsPanel() = 0;
    virtual std::string GetSettingsName() = 0;
    // `context` is the address of the host's ImGuiContext.
    virtual void AttachImGuiContext(std::uintptr_t context) = 0;
};

// What `getPlugin` hands out: the shared handle that owns the plugin.
using PluginHandle = std::shared_ptr<BakkesModPlugin>;

// The record a module exports by the name "exports".
struct ExportRecord {
    std::int32_t interfaceVersion;
    const char* sourcePath;
    const char* typeName;
    const char* title;
    const char* versionLabel;
    std::int32_t kind;
    PluginHandle* (*createEntry)();
    void (*releaseEntry)();
};

static_assert(sizeof(void*) == 8, "plugins are 64-bit modules");
static_assert(sizeof(ExportRecord) == 64 && alignof(ExportRecord) == 8);
static_assert(offsetof(ExportRecord, interfaceVersion) == 0);
static_assert(offsetof(ExportRecord, sourcePath) == 8);
static_assert(offsetof(ExportRecord, typeName) == 16);
static_assert(offsetof(ExportRecord, title) == 24);
static_assert(offsetof(ExportRecord, versionLabel) == 32);
static_assert(offsetof(ExportRecord, kind) == 40);
static_assert(offsetof(ExportRecord, createEntry) == 48);
static_assert(offsetof(ExportRecord, releaseEntry) == 56);
static_assert(sizeof(BakkesModPlugin) == 40);

// The interface revision this SDK speaks.
inline constexpr std::int32_t kPluginInterfaceVersion = 95;

}  // namespace BakkesMod::Plugin
