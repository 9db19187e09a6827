// Quiplark.dll's settings panel, drawn by the module's own copy of Dear ImGui
// into the host's settings window, whose copy is this program's: the context
// crosses the DLL boundary as it does in the game. The headless frame driver
// presses and types as a person would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "standin/gui/headless_gui.h"
#include "standin/gui/settings_window.h"
#include "standin/host.h"
#include "tests/settings/panel_probe.h"

namespace quiplark_test {
namespace {

using standin::gui::HeadlessGui;

standin::HostOptions quietHostOptions() {
    standin::HostOptions options;
    options.echo = false;
    return options;
}

// The loaded module, the host's settings window and a probe on it. Every
// frame runs on the game thread, where the panel's writes belong.
class LoadedPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string module = std::filesystem::absolute(std::filesystem::path(QUIPLARK_MODULE_PATH)).string();
        const common::Done loaded = host_.loadPlugin(module);
        ASSERT_TRUE(loaded) << "the host did not load the module: " << loaded.error();
        frame();
        frame();
    }

    void frame() {
        host_.loop().runAndWait([&] { gui_.frame(draw_); });
    }

    std::optional<ImRect> rectOf(const std::string& label) {
        std::optional<ImRect> rect;
        host_.loop().runAndWait(
            [&] { rect = probeItemRect(gui_, probe_.window(), probe_.id(label), draw_); });
        return rect;
    }

    // Press inside `label`'s box near its bottom-right corner (after all its
    // text) and type `text` in the same frame, then release.
    void pressAndType(const std::string& label, const std::string& text) {
        const std::optional<ImRect> box = rectOf(label);
        ASSERT_TRUE(box.has_value()) << "the panel drew no " << label;
        gui_.moveMouse(ImVec2(box->Max.x - 12, box->Max.y - 12));
        gui_.setMouseDown(true);
        gui_.type(text);
        frame();
        gui_.setMouseDown(false);
        frame();
    }

    std::string value(const std::string& name) {
        std::string text = "<missing>";
        host_.loop().runAndWait([&] {
            if (standin::Variable* variable = host_.variables().find(name)) text = host_.variables().get(*variable);
        });
        return text;
    }

    PanelProbe& probe() { return probe_; }

private:
    standin::Host host_{quietHostOptions()};
    HeadlessGui gui_{ImVec2(1400, 1300)};
    standin::gui::SettingsWindow settings_;
    PanelProbe probe_{settings_};
    HeadlessGui::DrawFunction draw_ = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        settings_.draw({host_.settingsWindow()});
    };
};

TEST_F(LoadedPanelTest, DrawsItsFourWidgets) {
    EXPECT_GT(probe().framesSeen(), 0) << "the host's window drew no panel";
    for (const std::string& label : kPanelLabels) EXPECT_TRUE(rectOf(label).has_value()) << "the panel drew no " << label;
}

TEST_F(LoadedPanelTest, TypingInTheSystemPromptStoresItAndResetsTheHistory) {
    const std::string before = value("system_prompt");
    ASSERT_FALSE(before.empty()) << "system_prompt is empty after onLoad";
    pressAndType("System Prompt", "!");
    const std::string prompt = value("system_prompt");
    EXPECT_EQ(prompt, before + "!");
    const auto history = nlohmann::json::parse(value("message_json_string"));
    const auto expected = nlohmann::json::array({{{"content", prompt}, {"role", "system"}}});
    EXPECT_EQ(history, expected);
}

}  // namespace
}  // namespace quiplark_test
