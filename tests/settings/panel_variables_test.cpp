// Which widgets the settings panel draws when some of its console variables
// are missing. The plugin always registers all four, so these tests make a
// Quiplark object from the plugin's code and give it a host in which only
// some are registered; the host's settings window draws its panel.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugin/Quiplark.h"
#include "standin/gui/headless_gui.h"
#include "standin/gui/settings_window.h"
#include "standin/host.h"
#include "tests/settings/panel_probe.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

const char* const kCaption = "Control the prompt that will generate words that the bot sends to chat.";
const std::vector<std::string> kVariables = {"system_prompt", "temperature", "seed", "message_json_string"};

struct MissingCase {
    std::string missing;                // variable left unregistered; empty for none
    std::vector<std::string> drawn;     // widgets expected, in order
};

std::ostream& operator<<(std::ostream& out, const MissingCase& c) { return out << "missing " << c.missing; }

class PanelVariablesTest : public ::testing::TestWithParam<MissingCase> {
protected:
    void SetUp() override {
        plugin_->cvarManager = std::make_shared<CVarManagerWrapper>();
        for (const std::string& name : kVariables)
            if (name != GetParam().missing) plugin_->cvarManager->registerCvar(name, name == "seed" || name == "temperature" ? "7" : "text");
    }

    void frame() {
        host_.loop().runAndWait([&] { gui_.frame(draw_); });
    }
    std::optional<ImRect> rectOf(const std::string& label) {
        std::optional<ImRect> rect;
        host_.loop().runAndWait([&] { rect = probeItemRect(gui_, probe_.window(), probe_.id(label), draw_); });
        return rect;
    }

    standin::Host host_{quietHostOptions()};
    std::shared_ptr<Quiplark> plugin_ = std::make_shared<Quiplark>();
    standin::gui::HeadlessGui gui_{ImVec2(1400, 1300)};
    standin::gui::SettingsWindow window_;
    PanelProbe probe_{window_};
    standin::gui::HeadlessGui::DrawFunction draw_ = [this] {
        ImGui::SetNextWindowSize(ImVec2(1000, 1250), ImGuiCond_Always);
        window_.draw({plugin_.get()});
    };
};

TEST_P(PanelVariablesTest, DrawsTheWidgetsAboveTheFirstMissingVariable) {
    frame();
    frame();
    ASSERT_EQ(probe_.framesSeen(), 2);
    std::vector<std::string> drawn;
    for (const std::string& label : kPanelLabels)
        if (rectOf(label)) drawn.push_back(label);
    EXPECT_EQ(drawn, GetParam().drawn);

    // The last thing the panel drew: the caption, one unwrapped line, when
    // nothing else was; otherwise the last widget expected.
    const LastItem& last = probe_.lastItem();
    if (GetParam().drawn.empty()) {
        EXPECT_EQ(last.ID, 0u);
        const ImVec2 captionSize = ImGui::CalcTextSize(kCaption);
        EXPECT_FLOAT_EQ(last.Rect.GetWidth(), captionSize.x);
        EXPECT_FLOAT_EQ(last.Rect.GetHeight(), ImGui::GetTextLineHeight());
    } else {
        EXPECT_EQ(last.ID, probe_.id(GetParam().drawn.back()));
    }
}

TEST_P(PanelVariablesTest, OnlyTheTextBoxesDrawnOpenChildWindows) {
    frame();
    frame();
    std::set<std::string> expected(GetParam().drawn.begin(), GetParam().drawn.end());
    for (const char* box : {"System Prompt", "MessageJson"})
        EXPECT_EQ(textBoxWindow(probe_.window(), probe_.id(box)) != nullptr, expected.count(box) == 1) << box;
}

const MissingCase kMissingCases[] = {
    {"system_prompt", {}},
    {"temperature", {"System Prompt"}},
    {"seed", {"System Prompt", "Temperature"}},
    {"message_json_string", {"System Prompt", "Temperature", "Seed"}},
    {"", {"System Prompt", "Temperature", "Seed", "MessageJson"}},
};

std::string caseName(const ::testing::TestParamInfo<MissingCase>& param) {
    return param.param.missing.empty() ? std::string("none_missing") : param.param.missing + "_missing";
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelVariablesTest, ::testing::ValuesIn(kMissingCases), caseName);

}  // namespace
}  // namespace quiplark_test
