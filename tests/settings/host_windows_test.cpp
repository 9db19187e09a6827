// The host's own windows, drawn by the headless frame driver against a host
// with no plugin: the match window's buttons run their console lines as
// typed ones do, the console line keeps the input's own commands, the
// match, chat and console windows follow the display's
// size, the console shows the host's messages, and a key or a click pressed
// and released between two frames still counts, where it was made.
#include <algorithm>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/gui/headless_gui.h"
#include "standin/gui/host_gui.h"
#include "standin/gui/input_queue.h"
#include "standin/gui/match_window.h"
#include "standin/gui/settings_window.h"
#include "standin/host.h"
#include "tests/settings/panel_probe.h"

namespace quiplark_test {
namespace {

using standin::gui::HeadlessGui;
using standin::gui::HostGui;
using standin::gui::InputEvent;
using standin::gui::InputQueue;
using standin::gui::MatchWindow;

const ImVec2 kLarge(1280, 800);
const ImVec2 kSmall(1024, 700);

standin::HostOptions quietHost() {
    standin::HostOptions options;
    options.echo = false;
    return options;
}

// A host without a plugin and its windows, each frame drawn on the game thread.
class HostWindows {
public:
    explicit HostWindows(ImVec2 display = kLarge) : gui_(display) {
        frame();
        frame();
    }

    standin::Host& host() { return host_; }
    HeadlessGui& gui() { return gui_; }
    HostGui& hostGui() { return hostGui_; }

    void frame() {
        host_.loop().runAndWait([&] { gui_.frame(draw_); });
    }

    ImGuiWindow* window(const char* title) { return ImGui::FindWindowByName(title); }

    // The centre of the match window's item `label`, as last laid out.
    std::optional<ImVec2> matchItem(const std::string& label) {
        ImGuiWindow* match = window(MatchWindow::title());
        if (!match) return std::nullopt;
        std::optional<ImRect> rect;
        host_.loop().runAndWait([&] { rect = probeItemRect(gui_, match, match->GetID(label.c_str()), draw_); });
        if (!rect) return std::nullopt;
        return center(*rect);
    }

    bool click(const std::string& label) {
        std::optional<ImVec2> at = matchItem(label);
        if (!at) return false;
        host_.loop().runAndWait([&] { gui_.click(*at, draw_); });
        return true;
    }

    std::vector<std::string> consoleTexts() { return host_.console().consoleTexts(); }

private:
    standin::Host host_{quietHost()};
    HeadlessGui gui_;
    HostGui hostGui_{host_};
    HeadlessGui::DrawFunction draw_ = [this] { hostGui_.draw(); };
};

// One button of the match window, the console line it runs, and the score after it.
struct MatchButton {
    const char* label;
    const char* line;
    int humanGoals;
    int botGoals;
};

void PrintTo(const MatchButton& button, std::ostream* out) { *out << button.label; }

std::size_t countOfKind(HostWindows& windows, standin::ConsoleLine::Kind kind) {
    const std::vector<standin::ConsoleLine> shown = windows.host().console().linesWithNotices();
    return static_cast<std::size_t>(
        std::count_if(shown.begin(), shown.end(), [kind](const standin::ConsoleLine& line) { return line.kind == kind; }));
}

class MatchButtonTest : public ::testing::TestWithParam<MatchButton> {};

TEST_P(MatchButtonTest, RunsItsConsoleLineAsTypedOnes) {
    HostWindows windows;
    ASSERT_TRUE(windows.click("Start match"));
    ASSERT_TRUE(windows.host().world().inMatch());
    EXPECT_EQ(windows.host().world().human()->playerName, "Player");
    EXPECT_EQ(windows.host().world().bot()->playerName, "Bot");

    ASSERT_TRUE(windows.click(GetParam().label));
    const std::vector<std::string> expected = {"> match_start \"Player\" \"Bot\"", std::string("> ") + GetParam().line};
    EXPECT_EQ(windows.consoleTexts(), expected);
    EXPECT_EQ(windows.host().world().team(0)->score, GetParam().humanGoals);
    EXPECT_EQ(windows.host().world().team(1)->score, GetParam().botGoals);
    EXPECT_EQ(countOfKind(windows, standin::ConsoleLine::Kind::kNotice), 0u) << "no message from the host";
    EXPECT_EQ(countOfKind(windows, standin::ConsoleLine::Kind::kMatch), 2u) << "the start and the event, told as played";
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MatchButtonTest,
    ::testing::Values(MatchButton{"Goal##human", "goal human", 1, 0}, MatchButton{"Goal##bot", "goal bot", 0, 1},
                      MatchButton{"Demolish##human", "ticker Demolish human bot", 0, 0},
                      MatchButton{"Demolish##bot", "ticker Demolish bot human", 0, 0},
                      MatchButton{"Own goal##human", "ticker OwnGoal human", 0, 1},
                      MatchButton{"Own goal##bot", "ticker OwnGoal bot", 1, 0},
                      MatchButton{"Center##bot", "ticker Center bot", 0, 0},
                      MatchButton{"Save##human", "ticker Save human", 0, 0},
                      MatchButton{"First touch##bot", "stat FirstTouch bot", 0, 0},
                      MatchButton{"Clear##human", "stat Clear human", 0, 0},
                      MatchButton{"Start round", "round_start", 0, 0}),
    [](const auto& test) {
        std::string name;
        for (char c : std::string(test.param.line))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    });

// The input's own commands typed on the window's console line: `wait MS`
// holds the lines after it while the game runs on, as help says; a wrong
// one is told its usage; `quit` asks the window to close.
TEST(ConsoleLineTest, WaitHoldsTheNextLinesWhileTheGameRuns) {
    HostWindows windows;
    windows.host().loop().runAndWait([&] {
        windows.hostGui().runTyped("match_start Ada Zephyr");
        windows.hostGui().runTyped("wait 1500");
        windows.hostGui().runTyped("goal human");
    });
    EXPECT_EQ(windows.host().world().team(0)->score, 0) << "the goal waits for the wait";
    const std::uint64_t framesBefore = windows.host().loop().frames();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (windows.host().world().team(0)->score == 0 && std::chrono::steady_clock::now() < bound) windows.frame();
    EXPECT_EQ(windows.host().world().team(0)->score, 1) << "the goal runs once the wait is over";
    EXPECT_GT(windows.host().loop().frames(), framesBefore) << "the game ran meanwhile";
    const std::vector<std::string> expected = {"> match_start Ada Zephyr", "> wait 1500", "> goal human"};
    EXPECT_EQ(windows.consoleTexts(), expected);
    EXPECT_EQ(countOfKind(windows, standin::ConsoleLine::Kind::kNotice), 0u) << "wait is no unknown command";
}

TEST(ConsoleLineTest, AWrongWaitIsToldItsUsageAndQuitClosesTheWindow) {
    HostWindows windows;
    windows.host().loop().runAndWait([&] { windows.hostGui().runTyped("wait soon"); });
    const std::vector<standin::ConsoleLine> shown = windows.host().console().linesWithNotices();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "usage: wait MS (0 to 2147483647)");
    EXPECT_FALSE(windows.hostGui().quitRequested());
    windows.host().loop().runAndWait([&] { windows.hostGui().runTyped("quit"); });
    EXPECT_TRUE(windows.hostGui().quitRequested());
}

TEST(MatchWindowTest, EndMatchEndsItAndDisablesTheEventButtons) {
    HostWindows windows;
    ASSERT_TRUE(windows.click("Start match"));
    const std::optional<ImVec2> goal = windows.matchItem("Goal##human");
    const std::optional<ImVec2> end = windows.matchItem("End match");
    ASSERT_TRUE(goal && end);
    ASSERT_TRUE(windows.click("End match"));
    EXPECT_FALSE(windows.host().world().inMatch());

    for (ImVec2 at : {*goal, *end})
        windows.host().loop().runAndWait([&] { windows.gui().click(at, [&] { windows.hostGui().draw(); }); });
    const std::vector<std::string> expected = {"> match_start \"Player\" \"Bot\"", "> match_end"};
    EXPECT_EQ(windows.consoleTexts(), expected) << "the disabled buttons ran nothing";
}

TEST(MatchWindowTest, StartsTheMatchWithTheTypedNamesAndTalksAsThePlayer) {
    HostWindows windows;
    windows.hostGui().match().humanName = "Ada Lovelace";
    windows.hostGui().match().botName = "Zephyr";
    windows.hostGui().match().message = "say \"hi\"";
    ASSERT_TRUE(windows.click("Start match"));
    EXPECT_EQ(windows.host().world().human()->playerName, "Ada Lovelace");
    EXPECT_EQ(windows.host().world().bot()->playerName, "Zephyr");

    ASSERT_TRUE(windows.click("Send"));
    const std::vector<std::string> expected = {"> match_start \"Ada Lovelace\" \"Zephyr\"",
                                               "> SendMessage \"say \\\"hi\\\"\""};
    EXPECT_EQ(windows.consoleTexts(), expected);
    EXPECT_EQ(windows.hostGui().match().message, "");
    // No plugin is loaded, so the host says SendMessage is unknown, in the console.
    const std::vector<standin::ConsoleLine> shown = windows.host().console().linesWithNotices();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(countOfKind(windows, standin::ConsoleLine::Kind::kNotice), 1u);
    EXPECT_EQ(shown.back().kind, standin::ConsoleLine::Kind::kNotice);
    EXPECT_NE(shown.back().text.find("unknown command or variable: SendMessage"), std::string::npos);
}

TEST(MatchWindowTest, AMatchStartedFromTheConsoleShowsItsPlayersInTheNameFields) {
    HostWindows windows;
    ASSERT_TRUE(windows.host().runLine("match_start Ada Zephyr"));
    windows.frame();
    EXPECT_EQ(windows.hostGui().match().humanName, "Ada");
    EXPECT_EQ(windows.hostGui().match().botName, "Zephyr");
    // What the player then types stays, until another match starts.
    windows.hostGui().match().botName = "Nova";
    windows.frame();
    EXPECT_EQ(windows.hostGui().match().botName, "Nova");
}

ImRect rectOf(ImGuiWindow* window) { return ImRect(window->Pos, window->Pos + window->Size); }

// While a match script or recorded match plays, the match window shows its
// clock against its length, and what comes next over a bar of the time played.
TEST(MatchWindowTest, TheProgressRowShowsTheClockAndWhatComesNext) {
    const struct {
        standin::ScriptProgress progress;
        const char* clock;
        const char* next;
        float fraction;
    } cases[] = {
        {{true, 12400, 341000, 37000, "goal by Adamboi04"}, "0:12.4 of 5:41.0", "next at 0:37.0: goal by Adamboi04",
         12400.0f / 341000},
        {{true, 0, 21500, 300, "first touch by Ada"}, "0:00.0 of 0:21.5", "next at 0:00.3: first touch by Ada", 0},
        {{true, 341000, 341000, 341000, ""}, "5:41.0 of 5:41.0", "played to the end", 1},
        // The last entry ran a frame late (seen as "1:51.7 of 1:51.6").
        {{true, 111700, 111650, 111650, ""}, "1:51.6 of 1:51.6", "played to the end", 1},
        {{true, 0, 0, 0, ""}, "0:00.0 of 0:00.0", "played to the end", 1},
    };
    for (const auto& c : cases) {
        const std::optional<standin::gui::ProgressRow> row = MatchWindow::progressRow(c.progress);
        ASSERT_TRUE(row) << c.clock;
        EXPECT_EQ(row->clock, c.clock);
        EXPECT_EQ(row->next, c.next);
        EXPECT_FLOAT_EQ(row->fraction, c.fraction) << c.clock;
    }
    EXPECT_FALSE(MatchWindow::progressRow(standin::ScriptProgress{}));
}

// The row is drawn inside the match window, above its buttons, with every
// button still in the window on a small display.
TEST(MatchWindowTest, TheProgressRowIsDrawnWithoutCrowdingOutTheButtons) {
    HostWindows windows(kSmall);
    windows.host().world().setScriptProgress({true, 12400, 341000, 37000, "goal by Adamboi04"});
    windows.frame();
    windows.frame();
    const std::optional<ImVec2> clear = windows.matchItem("Clear##bot");
    ASSERT_TRUE(clear);
    const ImGuiWindow* match = windows.window(MatchWindow::title());
    ASSERT_TRUE(match);
    EXPECT_LT(clear->y, match->Pos.y + match->Size.y);
}

// WCAG's relative luminance of an sRGB colour, and the contrast of two.
double luminance(const ImVec4& colour) {
    const auto linear = [](float c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.x) + 0.7152 * linear(colour.y) + 0.0722 * linear(colour.z);
}
double contrast(const ImVec4& a, const ImVec4& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// "next at ..." is drawn over the bar's fill once the bar nears its end:
// the fill the match window draws is one the text reads over (at least the
// 4.5:1 of WCAG's AA), not the dark style's yellow, over which white text
// was hard to read.
TEST(MatchWindowTest, TheProgressBarsTextReadsOverItsFill) {
    HostWindows windows;
    windows.host().world().setScriptProgress({true, 330000, 341000, 340000, "goal by Adamboi04"});
    windows.frame();
    windows.frame();
    const ImGuiWindow* match = windows.window(MatchWindow::title());
    ASSERT_TRUE(match);
    std::vector<ImU32> drawn;
    for (const ImDrawVert& vertex : match->DrawList->VtxBuffer) drawn.push_back(vertex.col);
    const auto wasDrawn = [&](ImU32 colour) { return std::find(drawn.begin(), drawn.end(), colour) != drawn.end(); };
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_TRUE(wasDrawn(ImGui::GetColorU32(MatchWindow::progressFill()))) << "the bar is filled with its own colour";
    EXPECT_FALSE(wasDrawn(ImGui::GetColorU32(ImGuiCol_PlotHistogram))) << "the style's yellow is not used";
    EXPECT_GE(contrast(style.Colors[ImGuiCol_Text], MatchWindow::progressFill()), 4.5);
}

TEST(HostLayoutTest, TheHostsWindowsFillTheDisplayAndFollowAResize) {
    HostWindows windows(kLarge);
    const char* const titles[] = {MatchWindow::title(), HostGui::chatTitle(), HostGui::consoleTitle()};
    std::vector<ImRect> large;
    for (const char* title : titles) large.push_back(rectOf(windows.window(title)));
    const ImRect settingsLarge = rectOf(windows.window(standin::gui::SettingsWindow::title()));

    windows.gui().setDisplaySize(kSmall);
    windows.frame();
    windows.frame();
    for (std::size_t i = 0; i < large.size(); ++i) {
        const ImRect small = rectOf(windows.window(titles[i]));
        SCOPED_TRACE(titles[i]);
        EXPECT_NE(small.Min.x, large[i].Min.x);
        EXPECT_LT(small.GetWidth(), large[i].GetWidth());
        EXPECT_GE(small.Min.x, 0);
        EXPECT_GE(small.Min.y, 0);
        EXPECT_LE(small.Max.x, kSmall.x);
        EXPECT_LE(small.Max.y, kSmall.y);
        EXPECT_GT(small.Min.x, kSmall.x * 0.6f) << "in the column right of the settings window";
    }
    // Stacked top to bottom, without overlapping.
    for (std::size_t i = 1; i < large.size(); ++i)
        EXPECT_GE(windows.window(titles[i])->Pos.y,
                  windows.window(titles[i - 1])->Pos.y + windows.window(titles[i - 1])->Size.y);
    EXPECT_NEAR(rectOf(windows.window(HostGui::consoleTitle())).Max.y, kSmall.y, 20) << "the column fills the height";
    const ImRect settingsSmall = rectOf(windows.window(standin::gui::SettingsWindow::title()));
    EXPECT_EQ(settingsSmall.Min.x, settingsLarge.Min.x) << "the settings window stays where it was first put";
    EXPECT_EQ(settingsSmall.Min.y, settingsLarge.Min.y);
    EXPECT_LE(settingsSmall.Max.x, rectOf(windows.window(MatchWindow::title())).Min.x)
        << "the settings window is fitted again beside the column, not under it";
    EXPECT_LE(settingsSmall.Max.y, kSmall.y);
}

TEST(HostLayoutTest, TheMatchWindowShowsAllItsButtonsOnASmallDisplay) {
    HostWindows windows(kSmall);
    windows.click("Start match");
    ImGuiWindow* match = windows.window(MatchWindow::title());
    ASSERT_NE(match, nullptr);
    for (const char* label : {"Start match", "End match", "Start round", "Goal##human", "Clear##bot", "Send"}) {
        const std::optional<ImVec2> at = windows.matchItem(label);
        ASSERT_TRUE(at) << label;
        EXPECT_TRUE(rectOf(match).Contains(*at)) << label;
    }
    EXPECT_EQ(match->ScrollMax.y, 0) << "nothing hidden below the window's edge";
}

// Its lines wrap at its edge (the note about the clock was cut off at 1280
// wide), and the wrapped lines still fit its height.
TEST(HostLayoutTest, TheMatchWindowsTextStaysInsideItsEdges) {
    for (const ImVec2 display : {kLarge, kSmall}) {
        SCOPED_TRACE(testing::Message() << display.x << "x" << display.y);
        HostWindows windows(display);
        const ImGuiWindow* match = windows.window(MatchWindow::title());
        ASSERT_NE(match, nullptr);
        EXPECT_LE(match->ContentSize.x, match->Size.x - 2 * match->WindowPadding.x) << "a line reaches past the right edge";
        EXPECT_EQ(match->ScrollMax.y, 0) << "something is hidden below the window's edge";
    }
}

// Events into the headless driver, as the windowed mode's backend gets them;
// the mouse buttons are the queue's (applyMouse).
void deliverToHeadless(HeadlessGui& gui, const InputEvent& event) {
    if (event.kind == InputEvent::Kind::kCharacter) gui.io().AddInputCharacter(event.character);
    else if (event.kind == InputEvent::Kind::kKeyDown || event.kind == InputEvent::Kind::kKeyUp)
        gui.setKeyDown(static_cast<ImGuiKey>(event.key), event.kind == InputEvent::Kind::kKeyDown);
}

// The windowed mode's frames, with the queue between the window system and
// the library, in the windowed mode's order: the held events delivered, the
// events that arrived since the last frame taken, the backend putting the
// pointer where it is now, the queue's mouse state set, the frame drawn.
class QueuedFrames {
public:
    explicit QueuedFrames(HostWindows& windows)
        : windows_(windows), queue_([&](const InputEvent& event) { deliverToHeadless(windows.gui(), event); }) {}

    InputQueue& queue() { return queue_; }

    // One frame, after `arrived` all came since the last one.
    void frame(const std::vector<InputEvent>& arrived, ImVec2 pointerNow) {
        windows_.host().loop().runAndWait([&] {
            queue_.beginFrame();
            for (const InputEvent& event : arrived) queue_.push(event);
            windows_.gui().moveMouse(pointerNow);
            queue_.applyMouse(windows_.gui().io());
            windows_.gui().frame([&] { windows_.hostGui().draw(); });
        });
    }

    void frames(int count, ImVec2 pointerNow) {
        for (int i = 0; i < count; ++i) frame({}, pointerNow);
    }

private:
    HostWindows& windows_;
    InputQueue queue_;
};

InputEvent button(InputEvent::Kind kind, ImVec2 at) { return {kind, 0, 0, 0, 0, 0, at}; }

TEST(InputQueueTest, AKeyPressedAndReleasedWithinOneFrameReachesATextField) {
    HostWindows windows;
    const std::optional<ImVec2> field = windows.matchItem("##bot");
    ASSERT_TRUE(field);
    // Far right in the field: the cursor goes to the end of "Bot".
    const ImVec2 end(windows.window(MatchWindow::title())->Pos.x + windows.window(MatchWindow::title())->Size.x - 20,
                     field->y);
    windows.host().loop().runAndWait([&] { windows.gui().click(end, [&] { windows.hostGui().draw(); }); });

    QueuedFrames frames(windows);
    frames.frame({
        {InputEvent::Kind::kKeyDown, ImGuiKey_Backspace},
        {InputEvent::Kind::kKeyUp, ImGuiKey_Backspace},
        {InputEvent::Kind::kCharacter, 0, 0, 0, 0, 'x'},
        {InputEvent::Kind::kKeyDown, ImGuiKey_Backspace},
        {InputEvent::Kind::kKeyUp, ImGuiKey_Backspace},
        {InputEvent::Kind::kCharacter, 0, 0, 0, 0, 'y'},
    }, end);
    frames.frames(5, end);
    EXPECT_FALSE(frames.queue().holding());
    // Backspace, x, Backspace, y in their order, each change of a key in a frame of its own.
    EXPECT_EQ(windows.hostGui().match().botName, "Boy");
}

// Quick clicks while the frames are slow (a click pressed and released
// between two frames, the pointer gone on before the next one), then
// typing into the field the last click chose: every click runs its button,
// in order, and the typing lands where it was clicked. Without the queue
// the Win32 backend saw none of the clicks, and the text went to the
// console line instead.
TEST(InputQueueTest, QuickClicksBetweenTwoFramesEachRunTheirButtonWhereTheyWereMade) {
    HostWindows windows;
    const std::optional<ImVec2> start = windows.matchItem("Start match");
    ASSERT_TRUE(start);
    QueuedFrames frames(windows);
    const ImVec2 elsewhere(5, 5);
    frames.frame({button(InputEvent::Kind::kButtonDown, *start), button(InputEvent::Kind::kButtonUp, *start)}, elsewhere);
    frames.frames(3, elsewhere);
    ASSERT_TRUE(windows.host().world().inMatch()) << "the click on Start match was lost";

    const std::optional<ImVec2> goal = windows.matchItem("Goal##human");
    const std::optional<ImVec2> save = windows.matchItem("Save##bot");
    const std::optional<ImVec2> message = windows.matchItem("##message");
    ASSERT_TRUE(goal && save && message);
    std::vector<InputEvent> events;
    for (const ImVec2 at : {*goal, *goal, *save, *message}) {
        events.push_back(button(InputEvent::Kind::kButtonDown, at));
        events.push_back(button(InputEvent::Kind::kButtonUp, at));
    }
    for (const char c : std::string("hi"))
        events.push_back({InputEvent::Kind::kCharacter, 0, 0, 0, 0, static_cast<unsigned int>(c)});
    frames.frame(events, elsewhere);
    frames.frames(12, elsewhere);
    EXPECT_FALSE(frames.queue().holding());

    const std::vector<std::string> expected = {"> match_start \"Player\" \"Bot\"", "> goal human", "> goal human",
                                               "> ticker Save bot"};
    EXPECT_EQ(windows.consoleTexts(), expected);
    EXPECT_EQ(windows.host().world().team(0)->score, 2);
    EXPECT_EQ(windows.hostGui().match().message, "hi") << "the typing went where the last click was made";
}

}  // namespace
}  // namespace quiplark_test
