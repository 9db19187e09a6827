// Where the host's own windows go: the match controls, the chat box and the
// console, stacked in the column right of the settings window. Worked out
// from the display's size every frame, so they fill it and follow a resize.
#pragma once

#include <imgui.h>

namespace standin::gui {

struct PanelRect {
    ImVec2 pos;
    ImVec2 size;
};

struct HostLayout {
    PanelRect settings;  // at first and after a resize: the person may move it
    PanelRect match;
    PanelRect chat;
    PanelRect console;
};

// The layout for a work area at `origin` of `size`; the match window gets
// `matchHeight` (what its widgets need), or half the height when that is less.
HostLayout hostLayout(ImVec2 origin, ImVec2 size, float matchHeight);

}  // namespace standin::gui
