// The host's settings window.
#include "standin/gui/settings_window.h"

#include <cstdint>
#include <exception>
#include <string>

using BakkesMod::Plugin::PluginSettingsWindow;

namespace standin::gui {

const char* SettingsWindow::title() { return "Settings"; }

void SettingsWindow::draw(const std::vector<PluginSettingsWindow*>& panels) {
    if (ImGui::Begin(title())) {
        if (panels.empty()) ImGui::TextDisabled("No plugin with settings is loaded.");
        for (PluginSettingsWindow* panel : panels)
            if (panel) drawPanel(*panel);
    }
    ImGui::End();
}

// The header's ID is pushed around the panel, so two plugins whose widgets
// share a label never share an ID.
void SettingsWindow::drawPanel(PluginSettingsWindow& panel) {
    const std::string name = panel.GetSettingsName();
    if (!ImGui::CollapsingHeader(name.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) return;
    ImGui::PushID(name.c_str());
    try {
        panel.AttachImGuiContext(reinterpret_cast<std::uintptr_t>(ImGui::GetCurrentContext()));
        panel.DrawSettingsPanel();
    } catch (const std::exception& e) {
        ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "The panel failed: %s", e.what());
    }
    if (afterPanel) afterPanel(panel);
    ImGui::PopID();
}

}  // namespace standin::gui
