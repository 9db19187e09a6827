// The plugin object: the bot's voice in a one-against-one match.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "sdk/plugin.h"
#include "settings/SettingsWindowBase.h"

class Quiplark : public BakkesMod::Plugin::BakkesModPlugin, public SettingsWindowBase {
public:
    void onLoad() override;

    // Conversation history (conversation/history_store.cpp).
    void pushHistoryMessage(std::string content, std::string role);
    void resetHistory(std::string previousValue, CVarWrapper variable);

    // Completion request and reply (conversation/).
    void makeRequest();
    void handleCompletion(int status, std::string body);
    void postReplyToChat(std::string rawContent, std::string cutText);

    // Match narration (narration/).
    void onStatTickerMessage(void* params);
    void onStatEvent(void* params);
    void onRoundStart();

    // Console commands (commands/).
    void sendAsOpponent(std::string text);

    // Settings panel (settings/).
    void DrawSettingsPanel() override;

    std::string lastReplyRaw;
    std::string lastReplyClean;
    // Until the first round start names the players; kept as they are on purpose.
    std::string botName = "AI";
    std::string humanName = "ME";

private:
    // A failure the player should hear of: a chat-box line from "BAKKESMOD"
    // and the failure's own message in the console (conversation/failure_report.cpp).
    void reportFailure(const std::exception& failure);
};
