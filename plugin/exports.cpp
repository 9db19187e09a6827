// The module's entry points and the registration record the host reads.
#include <memory>

#include "host/plugin.h"
#include "plugin/Quiplark.h"
#include "plugin/log.h"

// The one plugin object; its deleter destroys it as a Quiplark.
static PluginHandle pluginSingleton;
// Shared with the log functions; set by onLoad.
std::shared_ptr<CVarManagerWrapper> sharedConsole;

extern "C" {

__attribute__((visibility("default"))) PluginHandle* getPlugin() {
    if (!pluginSingleton) pluginSingleton = PluginHandle(new Quiplark());
    return &pluginSingleton;
}

__attribute__((visibility("default"))) void deleteMe() { pluginSingleton.reset(); }

__attribute__((visibility("default"))) alignas(8) const ExportRecord exports = {
    kPluginInterfaceVersion,
    __FILE__,
    "Quiplark",
    "Quiplark -- Powered by Lumenfold",
    "1.0.0.243",
    1,
    &getPlugin,
    &deleteMe,
};

}  // extern "C"
