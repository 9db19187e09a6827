// The host's windows: settings, chat box and console.
#include "standin/gui/host_gui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <vector>

namespace standin::gui {

namespace {

// First-use layout: the settings on the left, wide enough for a panel of
// about 860 pixels when the display allows; chat box above the console on the right.
constexpr float kLeftShare = 0.68f;
constexpr float kChatShare = 0.35f;
constexpr float kGap = 10.0f;

void placeSettings() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + kGap, viewport->WorkPos.y + kGap), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * kLeftShare - 1.5f * kGap, viewport->WorkSize.y - 2 * kGap),
                             ImGuiCond_FirstUseEver);
}

// A window of the right-hand column, starting at `top` (a share of the height).
void placeRightColumn(float top, float heightShare) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 size = viewport->WorkSize;
    const float x = origin.x + size.x * kLeftShare + kGap / 2;
    const float y = origin.y + kGap + (size.y - kGap) * top;
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(size.x * (1 - kLeftShare) - 1.5f * kGap, (size.y - kGap) * heightShare - kGap),
                             ImGuiCond_FirstUseEver);
}

// Keeps a scrolled list pinned to its end while the reader is at the end.
void followEnd() {
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
}

}  // namespace

const char* HostGui::chatTitle() { return "Chat"; }
const char* HostGui::consoleTitle() { return "Console"; }

void HostGui::draw() {
    PluginSettingsWindow* panel = host_.settingsWindow();
    placeSettings();
    settings_.draw(panel ? std::vector<PluginSettingsWindow*>{panel} : std::vector<PluginSettingsWindow*>{});
    drawChat();
    drawConsole();
}

void HostGui::drawChat() {
    placeRightColumn(0, kChatShare);
    if (ImGui::Begin(chatTitle())) {
        for (const ConsoleLine& line : host_.console().chatLines()) {
            ImGui::TextColored(ImVec4(0.55f, 0.8f, 1, 1), "%s:", line.sender.c_str());
            ImGui::SameLine();
            ImGui::TextWrapped("%s", line.text.c_str());
        }
        followEnd();
    }
    ImGui::End();
}

void HostGui::drawConsole() {
    placeRightColumn(kChatShare, 1 - kChatShare);
    if (ImGui::Begin(consoleTitle())) {
        const float inputHeight = ImGui::GetFrameHeightWithSpacing();
        if (ImGui::BeginChild("lines", ImVec2(0, -inputHeight), false, ImGuiWindowFlags_HorizontalScrollbar)) {
            for (const std::string& text : host_.console().consoleTexts()) ImGui::TextUnformatted(text.c_str());
            followEnd();
        }
        ImGui::EndChild();
        drawInputLine();
    }
    ImGui::End();
}

// Enter runs the line here, on the game thread, as typed on the console.
void HostGui::drawInputLine() {
    ImGui::SetNextItemWidth(-1);
    if (refocusInput_) {
        ImGui::SetKeyboardFocusHere();
        refocusInput_ = false;
    }
    if (!ImGui::InputTextWithHint("##line", "console line, Enter to run", &inputLine_,
                                  ImGuiInputTextFlags_EnterReturnsTrue))
        return;
    const std::string line = inputLine_;
    inputLine_.clear();
    refocusInput_ = true;
    if (line.empty()) return;
    host_.console().log("> " + line);
    if (!host_.runLineHere(line)) quitRequested_ = true;
}

}  // namespace standin::gui
