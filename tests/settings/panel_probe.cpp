// Reading the settings window's widgets from the UI library's state.
#include "tests/settings/panel_probe.h"

namespace quiplark_test {

namespace {

// What the library recorded of the last item drawn in `window`. A multi-line
// text box ends with the group around its frame and label, which the library
// records without an ID: it is named by the box's child window, which starts
// where the group does.
LastItem lastItemOf(ImGuiWindow* window) {
    LastItem item{window->DC.LastItemId, window->DC.LastItemRect};
    if (item.ID != 0) return item;
    for (ImGuiWindow* child : window->DC.ChildWindows)
        if (child->Active && child->Pos.x == item.Rect.Min.x && child->Pos.y == item.Rect.Min.y) item.ID = child->ChildId;
    return item;
}

}  // namespace

PanelProbe::PanelProbe(standin::gui::SettingsWindow& window) {
    window.afterPanel = [this](BakkesMod::Plugin::PluginSettingsWindow&) {
        ImGuiWindow* current = ImGui::GetCurrentWindow();
        window_ = current;
        idSeed_ = current->IDStack.back();
        for (const std::string& label : kPanelLabels) ids_[label] = current->GetIDNoKeepAlive(label.c_str());
        lastItem_ = lastItemOf(current);
        ++framesSeen_;
    };
}

ImGuiID PanelProbe::id(const std::string& label) const {
    auto found = ids_.find(label);
    return found == ids_.end() ? 0 : found->second;
}

std::optional<ImRect> probeItemRect(standin::gui::HeadlessGui& gui, ImGuiWindow* window, ImGuiID id,
                                    const standin::gui::HeadlessGui::DrawFunction& draw) {
    ImGuiContext& g = *gui.context();
    g.NavWindow = window;
    g.NavLayer = ImGuiNavLayer_Main;
    g.NavId = id;
    gui.frame(draw);
    std::optional<ImRect> rect;
    // The record is relative to the window's position.
    if (g.NavId == id && g.NavIdIsAlive) {
        const ImRect relative = window->NavRectRel[ImGuiNavLayer_Main];
        rect = ImRect(relative.Min + window->Pos, relative.Max + window->Pos);
    }
    g.NavId = 0;
    return rect;
}

ImGuiWindow* textBoxWindow(ImGuiWindow* parent, ImGuiID id) {
    if (!parent) return nullptr;
    for (ImGuiWindow* child : parent->DC.ChildWindows)
        if (child->ChildId == id && child->Active) return child;
    return nullptr;
}

ImVec2 center(const ImRect& rect) { return rect.GetCenter(); }

}  // namespace quiplark_test
