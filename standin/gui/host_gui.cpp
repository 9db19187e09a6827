// The host's windows: settings, match, chat box and console.
#include "standin/gui/host_gui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <vector>

#include "standin/gui/host_layout.h"

using BakkesMod::Plugin::PluginSettingsWindow;

namespace standin::gui {

namespace {

const ImVec4 kSenderColour(0.55f, 0.8f, 1, 1);
const ImVec4 kNoticeColour(1, 0.7f, 0.35f, 1);
const ImVec4 kMatchColour(0.6f, 0.6f, 0.6f, 1);

void place(const PanelRect& rect, ImGuiCond condition) {
    ImGui::SetNextWindowPos(rect.pos, condition);
    ImGui::SetNextWindowSize(rect.size, condition);
}

// Keeps a scrolled list pinned to its end while the reader is at the end.
void followEnd() {
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
}

}  // namespace

const char* HostGui::chatTitle() { return "Chat"; }
const char* HostGui::consoleTitle() { return "Console"; }

void HostGui::draw() {
    // The display is the whole work area: the library has no viewports.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const HostLayout layout = hostLayout(ImVec2(0, 0), display, MatchWindow::height());
    PluginSettingsWindow* panel = host_.settingsWindow();
    // The settings window stays where the person puts it until the display's
    // size changes; then it is fitted again beside the column.
    const bool resized = display.x != laidOutFor_.x || display.y != laidOutFor_.y;
    laidOutFor_ = display;
    place(layout.settings, resized ? ImGuiCond_Always : ImGuiCond_FirstUseEver);
    settings_.draw(panel ? std::vector<PluginSettingsWindow*>{panel} : std::vector<PluginSettingsWindow*>{});
    place(layout.match, ImGuiCond_Always);
    match_.draw(host_.world(), [this](const std::string& line) { runTyped(line); });
    place(layout.chat, ImGuiCond_Always);
    drawChat();
    place(layout.console, ImGuiCond_Always);
    drawConsole();
}

// Chat lines, and the match's events between them in a quieter colour, so
// the reader sees what each line answers.
void HostGui::drawChat() {
    if (ImGui::Begin(chatTitle())) {
        for (const ConsoleLine& line : host_.console().lines()) {
            if (line.kind == ConsoleLine::Kind::kMatch) {
                ImGui::PushStyleColor(ImGuiCol_Text, kMatchColour);
                ImGui::TextWrapped("%s", line.text.c_str());
                ImGui::PopStyleColor();
            } else if (line.kind == ConsoleLine::Kind::kChat) {
                ImGui::TextColored(kSenderColour, "%s:", line.sender.c_str());
                ImGui::SameLine();
                ImGui::TextWrapped("%s", line.text.c_str());
            }
        }
        followEnd();
    }
    ImGui::End();
}

// Console lines and the host's messages, each wrapped at the window's edge;
// chat lines and match events have their own window.
void HostGui::drawConsole() {
    if (ImGui::Begin(consoleTitle())) {
        const float inputHeight = ImGui::GetFrameHeightWithSpacing();
        if (ImGui::BeginChild("lines", ImVec2(0, -inputHeight))) {
            for (const ConsoleLine& line : host_.console().linesWithNotices()) {
                if (line.kind == ConsoleLine::Kind::kChat || line.kind == ConsoleLine::Kind::kMatch) continue;
                const bool notice = line.kind == ConsoleLine::Kind::kNotice;
                if (notice) ImGui::PushStyleColor(ImGuiCol_Text, kNoticeColour);
                ImGui::TextWrapped("%s", line.text.c_str());
                if (notice) ImGui::PopStyleColor();
            }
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
    runTyped(line);
}

void HostGui::runTyped(const std::string& line) {
    if (line.empty()) return;
    host_.console().log("> " + line);
    if (!host_.runLineHere(line)) quitRequested_ = true;
}

}  // namespace standin::gui
