// Reads what the host's settings window drew from the UI library's own
// state, never from a copy of the drawing code: the IDs of the panel's
// widgets come from the ID stack the panel drew under, their rectangles
// from the library's navigation record of an item, the text boxes' frames
// from the child windows the library made for them.
#pragma once

// ImVec2's operators come from IMGUI_DEFINE_MATH_OPERATORS, which every
// user of the library's copies is built with.
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/gui/headless_gui.h"
#include "standin/gui/settings_window.h"

namespace quiplark_test {

// The panel's widget labels, in drawing order.
inline const std::vector<std::string> kPanelLabels = {"System Prompt", "Temperature", "Seed", "MessageJson"};

// What the library recorded of the last item drawn.
struct LastItem {
    ImGuiID ID = 0;
    ImRect Rect;
};

class PanelProbe {
public:
    // Watches every panel that `window` draws from now on.
    explicit PanelProbe(standin::gui::SettingsWindow& window);

    // The ID that the panel's widget `label` has, taken in the last frame
    // from the ID stack the panel drew under.
    ImGuiID id(const std::string& label) const;
    // The top of the ID stack the panel drew under: the host's section for it.
    ImGuiID idSeed() const { return idSeed_; }
    // The last item the panel drew in the last frame.
    const LastItem& lastItem() const { return lastItem_; }
    // The library's window the panel drew into.
    ImGuiWindow* window() const { return window_; }
    int framesSeen() const { return framesSeen_; }

private:
    std::map<std::string, ImGuiID> ids_;
    ImGuiID idSeed_ = 0;
    LastItem lastItem_;
    ImGuiWindow* window_ = nullptr;
    int framesSeen_ = 0;
};

// The screen rectangle of the item `id` of `window` as the library laid it
// out in one more frame, or nullopt when that frame drew no such item.
// (The library records the rectangle of the navigation target as it is
// submitted; the probe makes `id` the target for that one frame.)
std::optional<ImRect> probeItemRect(standin::gui::HeadlessGui& gui, ImGuiWindow* window, ImGuiID id,
                                    const standin::gui::HeadlessGui::DrawFunction& draw);

// The child window a multi-line text box with `id` opened inside `parent`
// in the last frame, or nullptr.
ImGuiWindow* textBoxWindow(ImGuiWindow* parent, ImGuiID id);

ImVec2 center(const ImRect& rect);

}  // namespace quiplark_test
