// The plugin's name in the host's settings window, and the hand-over of the
// host's UI context to the plugin's own copy of Dear ImGui.
#include "settings/SettingsWindowBase.h"

#include <imgui.h>

std::string SettingsWindowBase::GetSettingsName() { return "Quiplark"; }

// The module links a private copy of the library, whose current context
// starts out empty: the host hands its own over before every draw.
void SettingsWindowBase::AttachImGuiContext(std::uintptr_t context) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
}
