// Writing a recorded match as a match script.
#include "standin/replay/recorded_script.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <vector>

#include "standin/replay/frame_clock.h"

namespace standin::replay {

namespace {

// After a goal the game celebrates, then resets the field for the kick-off
// about 3 s later (the file shows it as a keyframe then); the round starts there.
constexpr double kKickoffResetSeconds = 3.0;
// The latest time a script entry may have.
constexpr double kLatestMs = 2147483647.0;

long long millisecondsOf(double seconds) {
    return static_cast<long long>(std::llround(std::clamp(seconds * 1000.0, 0.0, kLatestMs)));
}

// The opponent of the player who recorded the file, by name or by team.
std::optional<std::size_t> recorderOpponent(const RecordedMatch& match) {
    for (std::size_t i = 0; i < 2; ++i)
        if (!match.recordedBy.empty() && match.players[i].name == match.recordedBy) return 1 - i;
    for (std::size_t i = 0; i < 2; ++i)
        if (match.recorderTeam && match.players[i].team == *match.recorderTeam) return 1 - i;
    return std::nullopt;
}

common::Checked<std::size_t> botIndex(const RecordedMatch& match, const std::string& chosenBot) {
    const auto& players = match.players;
    if (!chosenBot.empty()) {
        for (std::size_t i = 0; i < 2; ++i)
            if (players[i].name == chosenBot) return i;
        return common::Failure{fmt::format("--bot {} is not a player of this match; its players are {} and {}", chosenBot,
                                           players[0].name, players[1].name)};
    }
    for (std::size_t i = 0; i < 2; ++i)
        if (players[i].gameBot) return i;
    if (const auto opponent = recorderOpponent(match)) return *opponent;
    return players[0].team == 1 ? std::size_t{0} : std::size_t{1};
}

// An entry before its time is rounded to the script's milliseconds.
struct Timed {
    double seconds;
    MatchEvent event;
    std::vector<std::string> arguments;
    bool goal = false;
};

class ScriptBuilder {
public:
    ScriptBuilder(const RecordedMatch& match, std::size_t bot) : match_(match), bot_(bot), clock_(match.keyframes) {}

    std::string side(const std::string& name) const { return match_.players[bot_].name == name ? kBot : kHuman; }
    std::string side(int team) const { return match_.players[bot_].team == team ? kBot : kHuman; }

    // Goals and saves in time order (goals before saves at the same frame).
    std::vector<Timed> plays() const {
        std::vector<Timed> plays;
        for (const RecordedGoal& goal : match_.goals) plays.push_back(goalEntry(goal));
        for (const RecordedSave& save : match_.saves)
            plays.push_back({clock_.secondsAt(save.frame), MatchEvent::kTicker, {stats::kSave, side(save.team), kNoPlayer}});
        std::stable_sort(plays.begin(), plays.end(), [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });
        return plays;
    }

    double endSeconds(const std::vector<Timed>& plays) const {
        const std::int32_t lastFrame = match_.frameCount && *match_.frameCount > 0 ? *match_.frameCount - 1
                                       : match_.keyframes.empty()                 ? 0
                                                                                  : match_.keyframes.back().frame;
        return std::max(clock_.secondsAt(lastFrame), plays.empty() ? 0.0 : plays.back().seconds);
    }

private:
    Timed goalEntry(const RecordedGoal& goal) const {
        const bool ownGoal = side(goal.scorer) != side(goal.creditedTeam);
        const double seconds = clock_.secondsAt(goal.frame);
        if (ownGoal) return {seconds, MatchEvent::kTicker, {stats::kOwnGoal, side(goal.scorer), kNoPlayer}, true};
        return {seconds, MatchEvent::kGoal, {side(goal.scorer)}, true};
    }

    const RecordedMatch& match_;
    std::size_t bot_;
    FrameClock clock_;
};

// The plays with a round start after each goal, then the match end.
std::vector<Timed> withRoundsAndEnd(std::vector<Timed> plays, double end) {
    std::vector<Timed> entries;
    for (std::size_t i = 0; i < plays.size(); ++i) {
        const bool goal = plays[i].goal;
        const double reset = plays[i].seconds + kKickoffResetSeconds;
        entries.push_back(std::move(plays[i]));
        if (!goal) continue;
        if (i + 1 < plays.size())
            entries.push_back({std::min(reset, plays[i + 1].seconds), MatchEvent::kRoundStart, {}});
        else if (reset < end)
            entries.push_back({reset, MatchEvent::kRoundStart, {}});
    }
    entries.push_back({end, MatchEvent::kMatchEnd, {}});
    return entries;
}

// The entries' times only grow, and so do their rounded milliseconds: the
// script is in time order.
MatchScript scriptOf(const RecordedMatch& match, std::size_t bot, std::vector<Timed> entries) {
    MatchScript script;
    script.humanName = match.players[1 - bot].name;
    script.botName = match.players[bot].name;
    for (Timed& entry : entries)
        script.entries.push_back(eventEntry(millisecondsOf(entry.seconds), entry.event, std::move(entry.arguments)));
    return script;
}

std::string scoreNote(const RecordedMatch& match) {
    std::array<int, 2> counted{};
    for (const RecordedGoal& goal : match.goals) ++counted[static_cast<std::size_t>(goal.creditedTeam)];
    if (counted == match.finalScore) return {};
    return fmt::format("the goals add up to {} - {} (blue - orange), the final score is {} - {}; every goal is played",
                       counted[0], counted[1], match.finalScore[0], match.finalScore[1]);
}

}  // namespace

common::Checked<RecordedScript> scriptFromRecording(const RecordedMatch& match, const std::string& chosenBot) {
    const common::Checked<std::size_t> bot = botIndex(match, chosenBot);
    if (!bot) return common::Failure{bot.error()};
    const ScriptBuilder builder(match, *bot);
    std::vector<Timed> plays = builder.plays();
    const double end = builder.endSeconds(plays);
    return RecordedScript{scriptOf(match, *bot, withRoundsAndEnd(std::move(plays), end)), scoreNote(match)};
}

}  // namespace standin::replay
