// From a recorded match to the match script the host plays, in memory
// (standin/script/match_script.h); --print-script writes that script.
//
// The bot is the game's own computer player if there is one; otherwise the
// opponent of the player who recorded the file (PlayerName, else
// PrimaryPlayerTeam); otherwise team 1's player; or the player named by
// --bot. Entries, at their match times (frame clock, from frame 0):
//  - each goal, "goal" by its scorer; an own goal (credited to the other
//    team) is the stat ticker's "OwnGoal" for the scorer, which the host
//    counts for the other team, as the game does;
//  - each save, the stat ticker's "Save" for the saving player;
//  - a round start when the field is reset for the kick-off after a goal,
//    before the next goal or save; none when the recording ends first;
//  - the match end at the recording's last frame.
// The match start with both names is the script's own (its players).
#pragma once

#include <string>

#include "common/checked.h"
#include "standin/replay/recorded_match.h"
#include "standin/script/match_script.h"

namespace standin::replay {

struct RecordedScript {
    MatchScript script;
    std::string scoreNote;  // empty, or why the goals do not add up to the file's final score
};

// `chosenBot` empty: the file decides who is the bot. A name that is not
// one of the two players is refused with the two names.
common::Checked<RecordedScript> scriptFromRecording(const RecordedMatch& match, const std::string& chosenBot);

}  // namespace standin::replay
