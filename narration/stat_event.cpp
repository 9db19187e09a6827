// Stat event narration: the kick-off's first touch and clears, both told to
// the bot as the human's deed, whoever earned them.
#include <cstdint>
#include <string>

#include "plugin/Quiplark.h"
#include "plugin/log.h"

namespace {

struct StatEventSentence {
    const char* eventName;
    const char* logText;
    const char* content;
};

const StatEventSentence kStatEventSentences[] = {
    {"FirstTouch", "First touch event triggered",
     "Your human opponent got the first touch on the ball on the face-off."},
    {"Clear", "The human player cleared the ball.", "Your human opponent just cleared the ball away from their goal."},
};

// The parameter block holds the PRI concerned (never consulted) and the stat event.
std::uintptr_t statEventAddress(const void* params) { return static_cast<const std::uintptr_t*>(params)[1]; }

}  // namespace

void Quiplark::onStatEvent(void* params) {
    StatEventWrapper statEvent(statEventAddress(params));
    if (!statEvent) {
        logLine("Null stat event");
        return;
    }
    const std::string eventName = statEvent.GetEventName();
    logLine("Handling statEvent: {}", eventName);
    for (const StatEventSentence& sentence : kStatEventSentences) {
        if (eventName != sentence.eventName) continue;
        logLine("{}", sentence.logText);
        pushHistoryMessage(sentence.content, "user");
        makeRequest();
        return;
    }
}
