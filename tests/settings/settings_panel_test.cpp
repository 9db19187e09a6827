// The real module's settings panel, drawn by its own copy of the UI library
// through the host's window, driven by the headless frame driver as a
// person would: clicks, typing, drags, Enter on the console line.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "standin/gui/headless_gui.h"
#include "standin/gui/host_gui.h"
#include "standin/host.h"
#include "tests/settings/panel_probe.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

using standin::gui::HeadlessGui;

// Tall enough that the whole panel, 900-pixel box included, is on screen.
const ImVec2 kDisplay(1400, 1300);
// Inside a box, near its bottom-right corner: below and after all its text,
// so a click there puts the cursor at the end of the text.
const ImVec2 kInsideCorner(12, 12);

// One loaded module, the host's windows and a probe on its settings window.
class LoadedPanel {
public:
    explicit LoadedPanel(ImVec2 display) : gui_(display) {
        const common::Done loaded = host_.loadPlugin(builtModulePath());
        // An ASSERT_ macro cannot be used in a constructor, so the outcome is kept in two fields
        // for the test to assert on through loaded() and loadError().
        loaded_ = loaded.ok();
        loadError_ = loaded.error();
        // The probe learns the widgets' IDs while the panel draws, so frames must run before a
        // lookup by label; until then PanelProbe::id() returns 0 and window() is null.
        frame();
        frame();
    }

    bool loaded() const { return loaded_; }
    const std::string& loadError() const { return loadError_; }
    standin::Host& host() { return host_; }
    HeadlessGui& gui() { return gui_; }
    standin::gui::HostGui& hostGui() { return hostGui_; }
    PanelProbe& probe() { return probe_; }

    // Every frame runs on the game thread, where the panel's writes belong.
    ImDrawData* frame() {
        ImDrawData* data = nullptr;
        // Capturing the local by reference is sound because the call waits for the work to finish.
        // The library reuses its draw data from frame to frame, so read the result before drawing
        // again.
        host_.loop().runAndWait([&] { data = gui_.frame(draw_); });
        return data;
    }
    void onGameThread(const std::function<void()>& work) { host_.loop().runAndWait(work); }

    // Uses the ID recorded in the latest frame that drew the panel. Measuring draws one more
    // frame, so input already queued in the driver would be consumed by it.
    std::optional<ImRect> rectOf(const std::string& label) { return rectOf(probe_.id(label)); }
    // Serves items that are not among kPanelLabels, such as the header above the panel.
    std::optional<ImRect> rectOf(ImGuiID id) {
        std::optional<ImRect> rect;
        onGameThread([&] { rect = probeItemRect(gui_, probe_.window(), id, draw_); });
        return rect;
    }

    // Press inside `label`'s box near its corner and type `text` in the same frame.
    void pressAndType(const std::string& label, const std::string& text) {
        // Measure before touching the mouse: the lookup draws a frame, which would otherwise take
        // the click meant to arrive together with the text.
        std::optional<ImRect> box = rectOf(label);
        // On failure this leaves just the helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(box) << label;
        // For the 704 by 900 MessageJson box, the click lands 692 right of and 888 below its
        // top-left corner.
        gui_.moveMouse(box->Max - kInsideCorner);
        gui_.setMouseDown(true);
        gui_.type(text);
        // The button is still down when this returns, so a test can read what this very frame
        // stored before it calls release().
        frame();
    }
    void release() {
        gui_.setMouseDown(false);
        frame();
    }

    // An unregistered name gives a readable marker, so a comparison fails with a message instead
    // of dereferencing null.
    std::string value(const std::string& name) {
        standin::Variable* variable = host_.variables().find(name);
        return variable ? host_.variables().get(*variable) : "<missing>";
    }
    // The variable must already be registered, because the lookup's result is dereferenced
    // directly. The write runs on the game thread, like those of the panel.
    void setValue(const std::string& name, const std::string& text) {
        onGameThread([&] { host_.variables().set(*host_.variables().find(name), text); });
    }

private:
    // The order of these members matters: hostGui_ is built from host_, and probe_ hooks the
    // settings window of hostGui_. All exist before the constructor's body loads the module, so
    // the first panel drawn is already watched. The callbacks of probe_ and draw_ hold `this`, so
    // an object of this class must stay where it was made.
    standin::Host host_{quietHostOptions()};
    HeadlessGui gui_;
    standin::gui::HostGui hostGui_{host_};
    PanelProbe probe_{hostGui_.settings()};
    HeadlessGui::DrawFunction draw_ = [this] { hostGui_.draw(); };
    bool loaded_ = false;
    std::string loadError_;
};

class SettingsPanelTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so tests can take a loaded panel for
    // granted.
    void SetUp() override { ASSERT_TRUE(panel_.loaded()) << panel_.loadError(); }
    LoadedPanel panel_{kDisplay};
};

// --- Text boxes -----------------------------------------------------------

struct TypedCharacter {
    const char* text;
    bool leavesJson;  // whether the edited history still parses
};

// gtest prints the parameter through this operator in its failure messages.
std::ostream& operator<<(std::ostream& out, const TypedCharacter& c) { return out << "typing '" << c.text << "'"; }

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class MessageJsonTypingTest : public SettingsPanelTest, public ::testing::WithParamInterface<TypedCharacter> {};

TEST_P(MessageJsonTypingTest, StoresTheWholeTextInTheFrameOfTheKeystroke) {
    const std::string before = panel_.value("message_json_string");
    // The starting text has to parse, or the later check would say nothing about the typed
    // character.
    ASSERT_TRUE(nlohmann::json::accept(before)) << before;

    panel_.pressAndType("MessageJson", GetParam().text);
    // Read before release() draws another frame, so the value can only come from the frame that
    // took the keystroke.
    const std::string stored = panel_.value("message_json_string");
    panel_.release();

    EXPECT_EQ(stored, before + GetParam().text);
    EXPECT_EQ(nlohmann::json::accept(stored), GetParam().leavesJson) << stored;
}

// Each character lands after a complete JSON value: trailing whitespace is allowed there, while an
// x or a comma makes the text invalid.
const TypedCharacter kTypedCharacters[] = {{"x", false}, {" ", true}, {",", false}};
INSTANTIATE_TEST_SUITE_P(Characters, MessageJsonTypingTest, ::testing::ValuesIn(kTypedCharacters));

TEST_F(SettingsPanelTest, TypingIntoTheSystemPromptStoresItAndResetsTheHistory) {
    // Three messages, with a system prompt unlike the current one, make the reset visible: one
    // message must be left.
    panel_.setValue("message_json_string",
                    R"([{"content":"old prompt","role":"system"},{"content":"goal!","role":"user"},)"
                    R"({"content":"nice","role":"assistant"}])");
    const std::string before = panel_.value("system_prompt");
    // With an empty prompt, appending and replacing would give the same result.
    ASSERT_FALSE(before.empty());

    panel_.pressAndType("System Prompt", "!");
    const std::string prompt = panel_.value("system_prompt");
    const std::string history = panel_.value("message_json_string");
    panel_.release();

    EXPECT_EQ(prompt, before + "!");
    // The inner list of string-keyed pairs becomes one object, and array() wraps it in a
    // one-element array. Comparing parsed values ignores spacing and key order.
    const nlohmann::json expected = nlohmann::json::array({{{"content", before + "!"}, {"role", "system"}}});
    EXPECT_EQ(nlohmann::json::parse(history), expected);
}

// --- Sliders --------------------------------------------------------------

struct SliderDrag {
    const char* label;
    const char* variable;
    float pastEnd;  // pixels beyond the right end (positive) or the left end (negative)
    const char* stored;
};

std::ostream& operator<<(std::ostream& out, const SliderDrag& d) {
    return out << d.label << " dragged " << d.pastEnd << " px past its end";
}

class SliderDragTest : public SettingsPanelTest, public ::testing::WithParamInterface<SliderDrag> {};

TEST_P(SliderDragTest, DraggingPastAnEndStoresThatEnd) {
    const SliderDrag& drag = GetParam();
    // 50 differs from both ends, so a stored 100 or 1 must come from the drag.
    panel_.setValue(drag.variable, "50");
    std::optional<ImRect> slider = panel_.rectOf(drag.label);
    ASSERT_TRUE(slider);

    // A negative pastEnd is added to the left edge: -300 puts the mouse 300 pixels left of Min.x.
    const float x = drag.pastEnd > 0 ? slider->Max.x + drag.pastEnd : slider->Min.x + drag.pastEnd;
    panel_.gui().moveMouse(center(*slider));
    panel_.gui().setMouseDown(true);
    // The press needs a frame of its own over the slider. Once active, the slider follows the
    // mouse outside its frame; a press that began outside would never grab it.
    panel_.frame();
    panel_.gui().moveMouse(ImVec2(x, center(*slider).y));
    panel_.frame();
    panel_.release();

    EXPECT_EQ(panel_.value(drag.variable), drag.stored);
}

const SliderDrag kSliderDrags[] = {
    {"Temperature", "temperature", 300, "100"},
    {"Temperature", "temperature", -300, "1"},
    {"Seed", "seed", 300, "100"},
};
INSTANTIATE_TEST_SUITE_P(Ends, SliderDragTest, ::testing::ValuesIn(kSliderDrags));

// --- Layout ---------------------------------------------------------------

TEST(SettingsPanelLayoutTest, TheMessageJsonBoxIs704By900WhateverTheWindowSize) {
    // The box is larger than the first display in both directions, so that case shows it is not
    // shrunk to fit.
    const ImVec2 displays[] = {{640, 480}, {1400, 1300}, {2560, 1440}};
    std::vector<float> settingsWidths;
    for (const ImVec2& display : displays) {
        // The display size is fixed at construction, so each size gets a fresh host and module.
        LoadedPanel panel(display);
        ASSERT_TRUE(panel.loaded()) << panel.loadError();
        ImGuiWindow* settings = panel.probe().window();
        ASSERT_NE(settings, nullptr);
        settingsWidths.push_back(settings->Size.x);

        ImGuiWindow* box = textBoxWindow(settings, panel.probe().id("MessageJson"));
        ASSERT_NE(box, nullptr);
        EXPECT_FLOAT_EQ(box->Size.x, 704) << display.x << "x" << display.y;
        EXPECT_FLOAT_EQ(box->Size.y, 900) << display.x << "x" << display.y;
        std::optional<ImRect> item = panel.rectOf("MessageJson");
        ASSERT_TRUE(item);
        EXPECT_FLOAT_EQ(item->GetWidth(), 704);
        EXPECT_FLOAT_EQ(item->GetHeight(), 900);
    }
    // The host's window really had another size each time.
    EXPECT_LT(settingsWidths[0], settingsWidths[1]);
    EXPECT_LT(settingsWidths[1], settingsWidths[2]);
}

TEST_F(SettingsPanelTest, TheHostShowsThePanelUnderItsSettingsName) {
    ImGuiWindow* settings = panel_.probe().window();
    ASSERT_NE(settings, nullptr);
    EXPECT_STREQ(settings->Name, standin::gui::SettingsWindow::title());
    // Outside a frame the window's ID stack is back to its base, so this hashes the name directly
    // under the window. Equality with the seed shows that the panel drew under that header's ID.
    const ImGuiID header = settings->GetIDNoKeepAlive("Quiplark");
    EXPECT_EQ(panel_.probe().idSeed(), header);

    std::optional<ImRect> headerRect = panel_.rectOf(header);
    std::optional<ImRect> prompt = panel_.rectOf("System Prompt");
    ASSERT_TRUE(headerRect);
    ASSERT_TRUE(prompt);
    EXPECT_LT(headerRect->Max.y, prompt->Min.y);
}

// --- Two copies of the library ----------------------------------------------

bool hasVertexAt(ImDrawData* data, ImVec2 point) {
    // The comparison is exact: a filled rectangle without rounding puts vertices precisely at its
    // Min and Max.
    for (int list = 0; list < data->CmdListsCount; ++list)
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer)
            if (vertex.pos.x == point.x && vertex.pos.y == point.y) return true;
    return false;
}

TEST_F(SettingsPanelTest, TheModuleKeepsItsOwnCopyOfTheLibraryPrivate) {
    for (const char* name : {"_ZN5ImGui17SetCurrentContextEP12ImGuiContext", "_ZN5ImGui8NewFrameEv", "GImGui"})
        EXPECT_EQ(panel_.host().module()->symbol(name), nullptr) << name;
    // The host's calls bind to the copy linked into this program.
    Dl_info where{};
    // dladdr returns 0 on failure; otherwise it names the binary that holds the address.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ImGui::NewFrame), &where), 0);
    EXPECT_EQ(std::string(where.dli_fname).find("Quiplark"), std::string::npos) << where.dli_fname;
}

TEST_F(SettingsPanelTest, TheHostsDrawDataHoldsThePanelsVertices) {
    // Measure all widgets first, since each measurement draws a frame; the draw data examined
    // below comes from one plain frame after them.
    std::vector<ImRect> frames;
    for (const std::string& label : kPanelLabels) {
        std::optional<ImRect> rect = panel_.rectOf(label);
        ASSERT_TRUE(rect) << label;
        frames.push_back(*rect);
    }
    ImDrawData* data = panel_.frame();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(hasVertexAt(data, frames[i].Min)) << kPanelLabels[i];
        EXPECT_TRUE(hasVertexAt(data, frames[i].Max)) << kPanelLabels[i];
    }

    // Without the plugin the same frames are gone from the host's window.
    panel_.host().unloadPlugin();
    // Draw again before looking: the earlier data still describes the panel, while `frames` keeps
    // the positions from before the unload.
    data = panel_.frame();
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_FALSE(hasVertexAt(data, frames[i].Max)) << kPanelLabels[i];
}

// --- The console line -------------------------------------------------------

struct ConsoleLineCase {
    const char* typed;
    const char* variable;  // nullptr: nothing to check
    const char* value;
    bool quits;
};

std::ostream& operator<<(std::ostream& out, const ConsoleLineCase& c) { return out << "line '" << c.typed << "'"; }

class ConsoleLineTest : public SettingsPanelTest, public ::testing::WithParamInterface<ConsoleLineCase> {};

TEST_P(ConsoleLineTest, EnterRunsTheTypedLine) {
    // The console line has the keyboard from the first frames on.
    panel_.gui().type(GetParam().typed);
    // The text gets its own frame, so the line is complete before Enter arrives.
    panel_.frame();
    panel_.onGameThread([&] { panel_.gui().pressKey(ImGuiKey_Enter, [&] { panel_.hostGui().draw(); }); });

    // The quit case has null pointers here, which must not reach a string comparison.
    if (GetParam().variable) {
        EXPECT_EQ(panel_.value(GetParam().variable), GetParam().value);
    }
    // Checked for every line, so an ordinary command must also leave the quit request unset.
    EXPECT_EQ(panel_.hostGui().quitRequested(), GetParam().quits);
}

// The quoted seed must be stored as a bare 7, without its quotes.
const ConsoleLineCase kConsoleLines[] = {
    {"temperature 42", "temperature", "42", false},
    {"seed \"7\"", "seed", "7", false},
    {"quit", nullptr, nullptr, true},
};
INSTANTIATE_TEST_SUITE_P(Lines, ConsoleLineTest, ::testing::ValuesIn(kConsoleLines));

}  // namespace
}  // namespace quiplark_test
