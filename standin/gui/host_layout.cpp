// The host's windows, laid out from the display size.
#include "standin/gui/host_layout.h"

#include <algorithm>

namespace standin::gui {

namespace {

// The settings on the left, wide enough for a panel of about 860 pixels when
// the display allows; the host's column on the right. Of the column's height
// left under the match window, the chat box takes this share.
constexpr float kLeftShare = 0.68f;
constexpr float kChatShare = 0.4f;
constexpr float kGap = 10.0f;

}  // namespace

HostLayout hostLayout(ImVec2 origin, ImVec2 size, float matchHeight) {
    HostLayout layout;
    layout.settings = {ImVec2(origin.x + kGap, origin.y + kGap),
                       ImVec2(size.x * kLeftShare - 1.5f * kGap, size.y - 2 * kGap)};

    const float x = origin.x + size.x * kLeftShare + kGap / 2;
    const float width = std::max(size.x * (1 - kLeftShare) - 1.5f * kGap, 1.0f);
    const float columnHeight = std::max(size.y - 2 * kGap, 1.0f);
    const float match = std::min(matchHeight, columnHeight / 2);
    const float rest = std::max(columnHeight - match - 2 * kGap, 2.0f);
    const float chat = rest * kChatShare;

    float y = origin.y + kGap;
    layout.match = {ImVec2(x, y), ImVec2(width, match)};
    y += match + kGap;
    layout.chat = {ImVec2(x, y), ImVec2(width, chat)};
    y += chat + kGap;
    layout.console = {ImVec2(x, y), ImVec2(width, rest - chat)};
    return layout;
}

}  // namespace standin::gui
