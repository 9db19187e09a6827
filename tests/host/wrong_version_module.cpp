// A module built for another revision of the plugin interface: its record
// and entry points are all there, but it declares interface 94.
#include "sdk/plugin.h"

using BakkesMod::Plugin::ExportRecord;
using BakkesMod::Plugin::PluginHandle;

namespace {
PluginHandle noPlugin;
}

extern "C" {

__attribute__((visibility("default"))) PluginHandle* getPlugin() { return &noPlugin; }
__attribute__((visibility("default"))) void deleteMe() { noPlugin.reset(); }

__attribute__((visibility("default"))) extern const ExportRecord exports;
alignas(8) const ExportRecord exports = {
    94, __FILE__, "OldPlugin", "A plugin for an older host", "0.9", 1, &getPlugin, &deleteMe,
};

}  // extern "C"
