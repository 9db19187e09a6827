// A hosted plugin whose HTTP service records requests instead of sending
// them, with the few shortcuts the conversation, narration and command tests
// share: the stored history, the match, and the game functions' hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/hosted_plugin.h"
#include "tests/support/recording_http.h"

namespace quiplark_test {

inline const char* const kTickerFunction = "Function TAGame.GFxHUD_TA.HandleStatTickerMessage";
inline const char* const kStatEventFunction = "Function TAGame.GFxHUD_TA.HandleStatEvent";
inline const char* const kRoundStartFunction = "Function TAGame.GameMetrics_TA.StartRound";

// The chat line the plugin gives for a failure (conversation/failure_report.cpp), as the player sees it.
inline const std::pair<std::string, std::string> kFailureChatLine{"BAKKESMOD", "There was an error.. check the logs!"};

using standin::addressOf;

struct RecordedPlugin {
private:
    std::unique_ptr<RecordingHttp> owned_ = std::make_unique<RecordingHttp>();

public:
    RecordingHttp& http = *owned_;
    HostedPlugin hosted{std::move(owned_)};

    Quiplark& plugin() { return hosted.plugin(); }
    standin::World& world() { return hosted.host().world(); }

    std::string history() { return hosted.value("message_json_string"); }
    nlohmann::json historyJson() { return nlohmann::json::parse(history()); }
    void storeHistory(const std::string& text) { hosted.setValue("message_json_string", text); }

    // A match between "Human" and "Bot", with its first round start run.
    void startMatch(const std::string& human = "Human", const std::string& bot = "Bot") {
        hosted.onGameThread([&] {
            world().startMatch(human, bot);
            hosted.host().runGameFunction(kRoundStartFunction, {});
        });
    }

    void runGameFunction(const std::string& name, std::vector<std::uintptr_t> params) {
        hosted.onGameThread([&] { hosted.host().runGameFunction(name, std::move(params)); });
    }

    // The messages that the request at `index` carried.
    nlohmann::json sentMessages(std::size_t index) {
        return nlohmann::json::parse(http.requests().at(index).body)["messages"];
    }
};

}  // namespace quiplark_test
