// Stat ticker narration: goals, demolitions, own goals, centers and saves
// told to the bot as one sentence, from whichever side earned the stat.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "plugin/Quiplark.h"
#include "plugin/log.h"

namespace {

// The hook's parameter block: three game-object addresses.
struct TickerParams {
    std::uintptr_t receiver;
    // May be null for kinds other than kNeedsVictim, since the handler only tests it and never
    // reads from it.
    std::uintptr_t victim;
    std::uintptr_t statEvent;
};

// What a table row asks for beyond its sentence: kScoreSentence appends the current score,
// kNeedsVictim drops the event when the victim handle is null.
enum class Extra { kNone, kScoreSentence, kNeedsVictim };

struct TickerSentence {
    const char* eventName;
    const char* byHuman;
    const char* byBot;
    Extra extra;
};

// Sentences that take the score end in a space, because the score text is appended with no
// separator.
const TickerSentence kTickerSentences[] = {
    {"Goal", "Your human opponent just scored a goal against you! ", "You just scored a goal against the human player! ",
     Extra::kScoreSentence},
    {"Demolish", "Your human opponent demolished your car! You will now respawn.",
     "You just demolished the human player's car! The human player will respawn.", Extra::kNeedsVictim},
    {"OwnGoal", "Your human opponent scored on their own goal by accident.", "You scored a goal in your own goal.",
     Extra::kNone},
    {"Center", "The human opponent just centered the ball on your goal.",
     "You just centered the ball near your human opponent's goal.", Extra::kNone},
    {"Save", "The human opponent just saved the ball from going in their goal.",
     "You just saved the ball from going in your goal.", Extra::kNone},
};

// Exact, case-sensitive match on the event name. The pointer refers to the static table, so it
// stays valid after the call; an unknown name gives nullptr.
const TickerSentence* findSentence(const std::string& eventName) {
    for (const TickerSentence& sentence : kTickerSentences)
        if (eventName == sentence.eventName) return &sentence;
    return nullptr;
}

// `params` must point to at least three consecutive addresses; neither null nor length is checked.
// The order here must follow the fields of TickerParams.
TickerParams readParams(const void* params) {
    const auto* addresses = static_cast<const std::uintptr_t*>(params);
    return {addresses[0], addresses[1], addresses[2]};
}

}  // namespace

void Quiplark::onStatTickerMessage(void* params) {
    logLine("handling StatTickerMessage");
    const TickerParams block = readParams(params);
    PriWrapper receiver(block.receiver);
    if (!receiver) {
        logLine("Null reciever PRI");  // "reciever" kept as players' logs and filters know it
        return;
    }
    // A null victim is not refused yet, because only the matched row tells whether one is needed.
    PriWrapper victim(block.victim);
    StatEventWrapper statEvent(block.statEvent);
    if (!statEvent) {
        logLine("Null stat event");
        return;
    }
    const std::string eventName = statEvent.GetEventName();
    logLine("statEvent name is: {}", eventName);

    PlayerControllerWrapper controller = gameWrapper->GetPlayerController();
    if (!controller) {
        logLine("Null controller");
        return;
    }
    PriWrapper localPri = controller.GetPRI();
    if (!localPri) {
        logLine("Null player PRI");
        return;
    }
    // Handles are equal when their addresses are, so any receiver other than the local player
    // counts as the bot.
    const bool byHuman = receiver.memory_address == localPri.memory_address;

    ServerWrapper match = gameWrapper->GetGameEventAsServer();
    if (!match) {
        logLine("Null game event");
        return;
    }
    // Both scores are read before the kind is known, so fewer than two teams ends the handling of
    // every kind, not just goals.
    ArrayWrapper<TeamWrapper> teams = match.GetTeams();
    if (teams.Count() < 2) {
        logLine("Fewer than two teams");
        return;
    }
    const std::string score =
        fmt::format("The score is now: Human {} - AI {}", teams.Get(0).GetScore(), teams.Get(1).GetScore());

    if (const TickerSentence* sentence = findSentence(eventName)) {
        if (sentence->extra == Extra::kNeedsVictim && !victim) {
            logLine("Null victim PRI");
            return;
        }
        // A copy, so that the score can be appended: with scores 2 and 1, a human goal ends in
        // "against you! The score is now: Human 2 - AI 1".
        std::string content = byHuman ? sentence->byHuman : sentence->byBot;
        if (sentence->extra == Extra::kScoreSentence) content += score;
        pushHistoryMessage(content, "user");
    }
    // A kind the table does not name still makes the bot speak.
    makeRequest();
}
