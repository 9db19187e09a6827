// The player's words for each kind of refused recorded match.
#include "standin/play/refusal_words.h"

#include <regex>
#include <string_view>

namespace standin {

namespace {

// Searching backwards from position 0 can only match at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, std::string_view start) { return text.rfind(start, 0) == 0; }

std::string copyAgain() {
    return std::string("copy it again from the game's Demos folder (") + kDemosFolder + ")";
}

// "not a one-against-one: the match is between 4 players, not 2".
std::string teamMatchWords(const std::string& fault) {
    std::smatch count;
    // Static, so the pattern is compiled only once.
    static const std::regex kPlayers("between ([0-9]+) players");
    // Without a count in the fault, players stays 0 and the sentence says "not a duel" instead of
    // a number.
    const int players = std::regex_search(fault, count, kPlayers) ? std::stoi(count[1]) : 0;
    // Only 4 and 6 players get team words; any other count is told as the bare number.
    const char* teams = players == 4 ? " (two against two)" : players == 6 ? " (three against three)" : "";
    const std::string between = players > 0 ? "between " + std::to_string(players) + " players" + teams : "not a duel";
    return "this match is " + between +
           "; the bot speaks in one-against-one matches only, so choose the recording of a duel (1v1)";
}

// Picks the words by the text of the fault, so a change to the reader's wording must be matched
// here. The first test that fits wins.
std::string playerWords(const std::string& fault) {
    if (startsWith(fault, "cut short: "))
        return "the file is incomplete: it ends before the match does (the game may still have been writing it, or "
               "the copy broke off); " + copyAgain() + ", once the game has saved it";
    // Looked for anywhere in the fault, unlike the others, which must stand at its start.
    if (fault.find("checksum does not match") != std::string::npos)
        return "the file is damaged or was changed after the game saved it; " + copyAgain();
    if (startsWith(fault, "not a one-against-one: ")) return teamMatchWords(fault);
    if (startsWith(fault, "nothing to play: "))
        return "the match has no goal and no save, so there is nothing for the bot to talk about; choose another "
               "recording";
    // The same sentence loadMatch gives for a .replay file with other content, so both cases read
    // alike.
    if (startsWith(fault, "not a recorded match")) return notARecordedMatch();
    // Any fault not recognised above ends here, so a new kind still gets advice.
    return "the file cannot be read as a recorded match (it may be damaged, or saved by a game version the "
           "playground does not know); " + copyAgain() + ", or choose another recording";
}

}  // namespace

// The reader's own fault follows in brackets, so the exact cause is kept: a fault naming 4 players
// begins "this match is between 4 players (two against two)" and ends with that fault.
std::string recordedMatchRefusal(const std::string& fault) { return playerWords(fault) + " (" + fault + ")"; }

// Kept apart from the refusal because scriptFile in match_file.cpp puts it into a sentence of its
// own.
std::string whatARecordedMatchIs() {
    return std::string("a recorded match is a .replay file the game saves in its Demos folder (") + kDemosFolder + ")";
}

std::string notARecordedMatch() { return "this is not a recorded match: " + whatARecordedMatchIs() + "; choose one of those"; }

}  // namespace standin
