// settings_check: Quiplark.dll's settings panel, drawn by the module's own
// copy of Dear ImGui into the host's settings window, whose copy is this
// program's: the context crosses the DLL boundary as it does in the game.
// The headless frame driver presses and types as a person would.
//
//   settings_check.exe PATH\Quiplark.dll
//
// Prints one PASS or FAIL line per case; exits 1 when a case failed.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin/gui/headless_gui.h"
#include "standin/gui/settings_window.h"
#include "standin/host.h"
#include "tests/settings/panel_probe.h"

namespace {

using quiplark_test::kPanelLabels;
using standin::gui::HeadlessGui;

struct Failure {
    std::string what;
};

void expect(bool condition, const std::string& what) {
    if (!condition) throw Failure{what};
}

std::string modulePath;

standin::HostOptions quietHostOptions() {
    standin::HostOptions options;
    options.echo = false;
    return options;
}

// The loaded module, the host's settings window and a probe on it. Every
// frame runs on the game thread, where the panel's writes belong.
class LoadedPanel {
public:
    LoadedPanel() : gui_(ImVec2(1400, 1300)) {
        std::string error;
        expect(host_.loadPlugin(modulePath, error), "the host did not load the module: " + error);
        frame();
        frame();
    }

    void frame() {
        host_.loop().runAndWait([&] { gui_.frame(draw_); });
    }

    std::optional<ImRect> rectOf(const std::string& label) {
        std::optional<ImRect> rect;
        host_.loop().runAndWait(
            [&] { rect = quiplark_test::probeItemRect(gui_, probe_.window(), probe_.id(label), draw_); });
        return rect;
    }

    // Press inside `label`'s box near its bottom-right corner (after all its
    // text) and type `text` in the same frame, then release.
    void pressAndType(const std::string& label, const std::string& text) {
        const std::optional<ImRect> box = rectOf(label);
        expect(box.has_value(), "the panel drew no " + label);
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

    quiplark_test::PanelProbe& probe() { return probe_; }

private:
    standin::Host host_{quietHostOptions()};
    HeadlessGui gui_;
    standin::gui::SettingsWindow settings_;
    quiplark_test::PanelProbe probe_{settings_};
    HeadlessGui::DrawFunction draw_ = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        settings_.draw({host_.settingsWindow()});
    };
};

void panelDrawsItsFourWidgets() {
    LoadedPanel panel;
    expect(panel.probe().framesSeen() > 0, "the host's window drew no panel");
    for (const std::string& label : kPanelLabels)
        expect(panel.rectOf(label).has_value(), "the panel drew no " + label);
}

void typingInTheSystemPromptStoresItAndResetsTheHistory() {
    LoadedPanel panel;
    const std::string before = panel.value("system_prompt");
    expect(!before.empty(), "system_prompt is empty after onLoad");
    panel.pressAndType("System Prompt", "!");
    const std::string prompt = panel.value("system_prompt");
    expect(prompt == before + "!", "system_prompt is now: " + prompt);
    const auto history = nlohmann::json::parse(panel.value("message_json_string"));
    const auto expected = nlohmann::json::array({{{"content", prompt}, {"role", "system"}}});
    expect(history == expected, "the history is now: " + history.dump());
}

struct Case {
    const char* name;
    void (*run)();
};

const Case kCases[] = {
    {"panel-draws-its-four-widgets", panelDrawsItsFourWidgets},
    {"typing-in-the-system-prompt-stores-it-and-resets-the-history", typingInTheSystemPromptStoresItAndResetsTheHistory},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_check PATH\\Quiplark.dll\n");
        return 2;
    }
    modulePath = std::filesystem::absolute(std::filesystem::path(argv[1])).string();
    int failures = 0;
    for (const Case& check : kCases) {
        try {
            check.run();
            std::printf("PASS %s\n", check.name);
        } catch (const Failure& failure) {
            ++failures;
            std::printf("FAIL %s: %s\n", check.name, failure.what.c_str());
        } catch (const std::exception& error) {
            ++failures;
            std::printf("FAIL %s: %s\n", check.name, error.what());
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
