// Disabled items: the library's item flag and a dimmed alpha.
#include "standin/gui/disabled_items.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace standin::gui {

namespace {

// The share of the style's alpha that disabled items keep, as later releases do.
constexpr float kDisabledAlpha = 0.6f;

bool itemsDisabled() { return (ImGui::GetCurrentWindow()->DC.ItemFlags & ImGuiItemFlags_Disabled) != 0; }

}  // namespace

void beginDisabled(bool disabled) {
    const bool already = itemsDisabled();
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, already || disabled);
    const float dimming = disabled && !already ? kDisabledAlpha : 1.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * dimming);
}

void endDisabled() {
    ImGui::PopStyleVar();
    ImGui::PopItemFlag();
}

}  // namespace standin::gui
