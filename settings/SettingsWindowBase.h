// The plugin's side of the host's settings window: its name and the UI context.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/plugin.h"

class SettingsWindowBase : public BakkesMod::Plugin::PluginSettingsWindow {
public:
    std::string GetSettingsName() override;
    void AttachImGuiContext(std::uintptr_t context) override;
};
