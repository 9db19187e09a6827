// The match window's controls and the console lines they make.
#include "standin/gui/match_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "standin/console/command_line.h"
#include "standin/game/match_commands.h"
#include "standin/gui/disabled_items.h"

namespace standin::gui {

namespace {

// An event a side can make: a match command with the stat's name, if it
// takes one, the side, and the other side as the victim where there is one.
struct EventButton {
    const char* label;
    MatchEvent event;
    const char* stat;  // nullptr: the event takes no stat name
    bool otherIsVictim;
};

const EventButton kEvents[] = {
    {"Goal", MatchEvent::kGoal, nullptr, false},
    {"Demolish", MatchEvent::kTicker, stats::kDemolish, true},
    {"Own goal", MatchEvent::kTicker, stats::kOwnGoal, false},
    {"Center", MatchEvent::kTicker, stats::kCenter, false},
    {"Save", MatchEvent::kTicker, stats::kSave, false},
    {"First touch", MatchEvent::kStat, stats::kFirstTouch, false},
    {"Clear", MatchEvent::kStat, stats::kClear, false},
};

std::string line(MatchEvent event, const MatchArguments& arguments = {}) {
    return matchLine(matchCommand(event), arguments);
}

std::string eventLine(const EventButton& button, const std::string& side, const std::string& other) {
    MatchArguments arguments;
    if (button.stat) arguments.push_back(button.stat);
    arguments.push_back(side);
    if (button.otherIsVictim) arguments.push_back(other);
    return line(button.event, arguments);
}

constexpr int kEventCount = sizeof(kEvents) / sizeof(kEvents[0]);
// Rows of widgets besides the events: score, progress, names, match buttons, side names, message.
constexpr int kOtherRows = 6;

std::string orDefault(const std::string& name, const char* fallback) { return name.empty() ? fallback : name; }

}  // namespace

const char* MatchWindow::title() { return "Match"; }

float MatchWindow::height() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float titleBar = ImGui::GetFontSize() + 2 * style.FramePadding.y;
    // One text line more: the note about the clock wraps onto a second line in a narrow window.
    return titleBar + 2 * style.WindowPadding.y + (kEventCount + kOtherRows) * ImGui::GetFrameHeightWithSpacing() +
           2 * style.ItemSpacing.y + ImGui::GetTextLineHeight();
}

void MatchWindow::draw(const World& world, const RunLine& run) {
    followStartedMatch(world);
    if (ImGui::Begin(title(), nullptr, ImGuiWindowFlags_NoCollapse)) {
        drawScore(world);
        drawProgress(world);
        drawMatchButtons(world.inMatch(), run);
        ImGui::Separator();
        drawEventButtons(world, run);
        ImGui::Separator();
        drawMessageLine(run);
    }
    ImGui::End();
}

// A match started from a script or the console shows its names in the fields.
void MatchWindow::followStartedMatch(const World& world) {
    const MatchSnapshot score = snapshotOf(world);
    if (!score.inMatch || (score.human == startedHuman_ && score.bot == startedBot_)) return;
    humanName = startedHuman_ = score.human;
    botName = startedBot_ = score.bot;
}

void MatchWindow::drawScore(const World& world) {
    const MatchSnapshot score = snapshotOf(world);
    ImGui::AlignTextToFramePadding();
    if (score.inMatch)
        ImGui::Text("%s  %d : %d  %s", score.human.c_str(), score.humanScore, score.botScore, score.bot.c_str());
    else
        ImGui::TextDisabled("No match is being played.");
}

std::optional<ProgressRow> MatchWindow::progressRow(const ScriptProgress& progress) {
    if (!progress.playing) return std::nullopt;
    const auto time = [](long long ms) { return formatMatchTime(static_cast<std::uint64_t>(ms < 0 ? 0 : ms), 1000); };
    ProgressRow row;
    // The host's clock can pass the last entry's time by a frame or two; the script's clock stops at its end.
    row.clock = time(std::min(progress.nowMs, progress.lengthMs)) + " of " + time(progress.lengthMs);
    row.next = progress.next.empty() ? "played to the end" : "next at " + time(progress.nextMs) + ": " + progress.next;
    row.fraction = progress.lengthMs <= 0 || progress.next.empty()
                       ? 1.0f
                       : static_cast<float>(std::min(progress.nowMs, progress.lengthMs)) / static_cast<float>(progress.lengthMs);
    return row;
}

ImVec4 MatchWindow::progressFill() { return ImVec4(0.18f, 0.48f, 0.36f, 1.0f); }

// The match clock and what comes next, while a script or recorded match plays.
void MatchWindow::drawProgress(const World& world) {
    const std::optional<ProgressRow> row = progressRow(world.scriptProgress());
    ImGui::AlignTextToFramePadding();
    if (!row) {
        // Wrapped at the window's edge: at 1280 wide the window is narrower than the line.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("The clock shows while a match script or recorded match plays.");
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::Text("%s", row->clock.c_str());
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, progressFill());
    ImGui::ProgressBar(row->fraction, ImVec2(-1, 0), row->next.c_str());
    ImGui::PopStyleColor();
}

void MatchWindow::drawMatchButtons(bool inMatch, const RunLine& run) {
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    ImGui::SetNextItemWidth(half);
    ImGui::InputTextWithHint("##human", "player's name", &humanName);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(half);
    ImGui::InputTextWithHint("##bot", "bot's name", &botName);

    if (ImGui::Button("Start match"))
        run(line(MatchEvent::kMatchStart, {orDefault(humanName, kDefaultHumanName), orDefault(botName, kDefaultBotName)}));
    beginDisabled(!inMatch);
    ImGui::SameLine();
    if (ImGui::Button("End match")) run(line(MatchEvent::kMatchEnd));
    ImGui::SameLine();
    if (ImGui::Button("Start round")) run(line(MatchEvent::kRoundStart));
    endDisabled();
}

// One column per side; a button's ID carries its side, so the two columns'
// buttons, which share their labels, never share an ID.
void MatchWindow::drawEventButtons(const World& world, const RunLine& run) {
    const MatchSnapshot score = snapshotOf(world);
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    beginDisabled(!score.inMatch);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(score.inMatch ? score.human.c_str() : kDefaultHumanName);
    ImGui::SameLine(half + ImGui::GetStyle().ItemSpacing.x + ImGui::GetStyle().WindowPadding.x);
    ImGui::TextUnformatted(score.inMatch ? score.bot.c_str() : kDefaultBotName);
    for (const EventButton& button : kEvents) {
        if (ImGui::Button((std::string(button.label) + "##human").c_str(), ImVec2(half, 0)))
            run(eventLine(button, kHuman, kBot));
        ImGui::SameLine();
        if (ImGui::Button((std::string(button.label) + "##bot").c_str(), ImVec2(half, 0))) run(eventLine(button, kBot, kHuman));
    }
    endDisabled();
}

void MatchWindow::drawMessageLine(const RunLine& run) {
    const char* const send = "Send";
    ImGui::SetNextItemWidth(-(ImGui::CalcTextSize(send).x + 2 * ImGui::GetStyle().FramePadding.x +
                              ImGui::GetStyle().ItemSpacing.x));
    bool entered = ImGui::InputTextWithHint("##message", "talk to the bot as the player", &message,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    entered |= ImGui::Button(send);
    if (!entered || message.empty()) return;
    run("SendMessage " + quoteWord(message));
    message.clear();
}

}  // namespace standin::gui
