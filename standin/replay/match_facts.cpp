// The players, goals and saves of a recorded match, from its properties.
#include "standin/replay/match_facts.h"

#include <algorithm>
#include <fmt/format.h>

namespace standin::replay {

namespace {

// Builds the match from the header's properties and the tick marks, throwing ReadFault at the
// first fact that is missing or does not fit. matchFrom() takes the players first, because each
// goal's scorer is checked against their names. Goals come from the header, saves from the tick
// marks, and a match with neither is refused.
const char* const kSaveMarks[2] = {"Team0Save", "Team1Save"};

template <class T>
T required(const std::optional<T>& value, const std::string& what) {
    if (!value) throw ReadFault(what + " is missing");
    return *value;
}

int teamNumber(std::int32_t value, const std::string& what) {
    if (value != 0 && value != 1) throw ReadFault(fmt::format("{} is {}, not team 0 or 1", what, value));
    return value;
}

void checkName(const std::string& name, const std::string& what) {
    if (name.empty()) throw ReadFault(what + " is empty");
    // The cast keeps UTF-8 bytes from 0x80 up out of the control range; as signed chars they would
    // be negative and refused.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        throw ReadFault(what + " holds a control character");
}

RecordedPlayer playerFrom(const PropertyList& stats, std::size_t index) {
    const std::string which = fmt::format("player {}'s", index + 1);
    RecordedPlayer player;
    player.name = required(textProperty(stats, "Name"), which + " Name");
    checkName(player.name, which + " Name");
    player.team = teamNumber(required(intProperty(stats, "Team"), which + " Team"), which + " Team");
    // An absent bBot counts as false, whereas a missing Name or Team is a fault.
    player.gameBot = boolProperty(stats, "bBot").value_or(false);
    return player;
}

std::array<RecordedPlayer, 2> playersFrom(const PropertyList& header) {
    const std::vector<PropertyList>* stats = arrayProperty(header, "PlayerStats");
    if (!stats) throw ReadFault("no player list (PlayerStats) in the header");
    if (stats->size() != 2)
        throw ReadFault("not a one-against-one: the match is between " + counted(stats->size(), "player") + ", not 2");
    std::array<RecordedPlayer, 2> players = {playerFrom((*stats)[0], 0), playerFrom((*stats)[1], 1)};
    // Both teams are already known to be 0 or 1, so two different ones mean one player on each
    // side.
    if (players[0].team == players[1].team)
        throw ReadFault(fmt::format("both players are on team {}", players[0].team));
    // Goals name their scorer by text alone, so two equal names would leave no way to tell whose
    // goal it was.
    if (players[0].name == players[1].name) throw ReadFault(fmt::format("both players are named {}", players[0].name));
    return players;
}

std::vector<RecordedGoal> goalsFrom(const PropertyList& header, const std::array<RecordedPlayer, 2>& players) {
    std::vector<RecordedGoal> goals;
    const std::vector<PropertyList>* list = arrayProperty(header, "Goals");
    // No Goals entry means no goals, not a fault; matchFrom() decides later whether the saves are
    // enough.
    if (!list) return goals;
    for (const PropertyList& entry : *list) {
        const std::string which = fmt::format("goal {}'s", goals.size() + 1);
        RecordedGoal goal;
        goal.frame = required(intProperty(entry, "frame"), which + " frame");
        if (goal.frame < 0) throw ReadFault(which + " frame is negative");
        goal.scorer = required(textProperty(entry, "PlayerName"), which + " PlayerName");
        if (goal.scorer != players[0].name && goal.scorer != players[1].name)
            throw ReadFault(fmt::format("{} scorer {} is not one of the players", which, quoted(goal.scorer)));
        // Taken from the goal's own entry and checked only to be 0 or 1; it is not compared with
        // the scorer's team.
        goal.creditedTeam = teamNumber(required(intProperty(entry, "PlayerTeam"), which + " PlayerTeam"), which + " PlayerTeam");
        goals.push_back(std::move(goal));
    }
    return goals;
}

// A team's save tick marks; in a one-against-one, its player's saves.
std::vector<RecordedSave> savesFrom(const std::vector<TickMark>& marks) {
    std::vector<RecordedSave> saves;
    // Only an exact description counts, so marks of other kinds are passed over. The index in
    // kSaveMarks is the team number.
    for (const TickMark& mark : marks)
        for (int team = 0; team < 2; ++team)
            if (mark.description == kSaveMarks[team]) saves.push_back({mark.frame, team});
    // The reader does not require tick marks to be in frame order, so they are sorted here; saves
    // in the same frame keep the file's order.
    std::stable_sort(saves.begin(), saves.end(), [](const RecordedSave& a, const RecordedSave& b) { return a.frame < b.frame; });
    return saves;
}

}  // namespace

RecordedMatch matchFrom(FileContents contents) {
    // A reference into contents, so the properties must stay in place until the last lookup below;
    // only the keyframes are moved out.
    const PropertyList& header = contents.properties;
    RecordedMatch match;
    match.players = playersFrom(header);
    match.goals = goalsFrom(header, match.players);
    match.saves = savesFrom(contents.tickMarks);
    if (match.goals.empty() && match.saves.empty()) throw ReadFault("nothing to play: the match has no goal and no save");
    // A score that is absent counts as 0, and neither score is compared with the number of goals.
    match.finalScore = {intProperty(header, "Team0Score").value_or(0), intProperty(header, "Team1Score").value_or(0)};
    match.recordedBy = textProperty(header, "PlayerName").value_or("");
    // May be absent, which leaves recorderTeam as it was; when present it must be 0 or 1.
    if (const auto team = intProperty(header, "PrimaryPlayerTeam")) match.recorderTeam = teamNumber(*team, "PrimaryPlayerTeam");
    match.frameCount = intProperty(header, "NumFrames");
    match.keyframes = std::move(contents.keyframes);
    return match;
}

}  // namespace standin::replay
