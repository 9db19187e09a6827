// The host's windows, laid out from the display size.
#include "standin/gui/host_layout.h"

#include <algorithm>

namespace standin::gui {

namespace {

// The settings on the left, wide enough for a panel of about 860 pixels when
// the display allows; the host's column on the right, never narrower than the
// match window's three buttons in a row while the display is wide enough. The
// match window takes at most this share of the column's height, and of the
// height left under it the chat box takes its share.
constexpr float kLeftShare = 0.68f;
constexpr float kColumnMinWidth = 300.0f;
constexpr float kMatchMaxShare = 0.6f;
constexpr float kChatShare = 0.4f;
constexpr float kGap = 10.0f;

}  // namespace

HostLayout hostLayout(ImVec2 origin, ImVec2 size, float matchHeight) {
    HostLayout layout;
    const float left = std::min(size.x * kLeftShare, std::max(size.x - kColumnMinWidth, size.x / 2));
    layout.settings = {ImVec2(origin.x + kGap, origin.y + kGap), ImVec2(left - 1.5f * kGap, size.y - 2 * kGap)};

    const float x = origin.x + left + kGap / 2;
    const float width = std::max(size.x - left - 1.5f * kGap, 1.0f);
    const float columnHeight = std::max(size.y - 2 * kGap, 1.0f);
    const float match = std::min(matchHeight, columnHeight * kMatchMaxShare);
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
