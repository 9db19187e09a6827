// The module's entry points and the registration record the host reads.
#include <memory>

#include "sdk/plugin.h"
#include "plugin/Quiplark.h"
#include "plugin/log.h"

using BakkesMod::Plugin::ExportRecord;
using BakkesMod::Plugin::PluginHandle;
using BakkesMod::Plugin::kPluginInterfaceVersion;

// The one plugin object; its deleter destroys it as a Quiplark.
static PluginHandle pluginSingleton;
// Shared with the log functions; set by onLoad.
std::shared_ptr<CVarManagerWrapper> sharedConsole;

#if defined(_WIN32)
#define MODULE_EXPORT __declspec(dllexport)
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

MODULE_EXPORT PluginHandle* getPlugin() {
    if (!pluginSingleton) pluginSingleton = PluginHandle(new Quiplark());
    return &pluginSingleton;
}

MODULE_EXPORT void deleteMe() { pluginSingleton.reset(); }

// Not const, as the host's own declaration has it: the record lies in the
// module's writable data. Its bytes are the same.
MODULE_EXPORT extern ExportRecord exports;
alignas(8) ExportRecord exports = {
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
