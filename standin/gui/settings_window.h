// The host's settings window: each plugin's panel under a collapsing header
// named by its GetSettingsName, drawn by the plugin's own copy of the UI
// library into this window once the host has handed it the current context.
#pragma once

#include <imgui.h>

#include <functional>
#include <vector>

#include "sdk/plugin.h"

namespace standin::gui {

class SettingsWindow {
public:
    // The window's title, also its name in the library ("Settings").
    static const char* title();

    // Draws the window for this frame. Call between NewFrame and Render, on
    // the thread that may touch the plugins' variables (the game thread).
    // Where it goes is the caller's: SetNextWindowPos/Size before the call.
    void draw(const std::vector<BakkesMod::Plugin::PluginSettingsWindow*>& panels);

    // Called right after each panel has drawn, inside its section of the
    // window, so the library's last-item state is the panel's (diagnostics, tests).
    std::function<void(BakkesMod::Plugin::PluginSettingsWindow&)> afterPanel;

private:
    void drawPanel(BakkesMod::Plugin::PluginSettingsWindow& panel);
};

}  // namespace standin::gui
