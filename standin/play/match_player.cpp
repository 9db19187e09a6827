// Playing match scripts frame by frame on the game loop.
#include "standin/play/match_player.h"

#include "standin/game/match_commands.h"

namespace standin {

namespace {

// The script's clock and what comes next, for the window, as of this frame.
class ProgressTeller {
public:
    ProgressTeller(Host& host, const MatchScript& script) : host_(host), script_(script) {
        // The last entry's time is the script's length; back() must not be called on an empty
        // list.
        if (!script.entries.empty()) progress_.lengthMs = script.entries.back().atMs;
        progress_.playing = true;
    }

    void tell(std::size_t nextEntry) {
        const long long framesPerSecond = host_.loop().framesPerSecond();
        const std::uint64_t start = host_.matchStartFrame();
        // Clamped to the start, since the unsigned subtraction below would wrap to a huge time if
        // the clock were behind it.
        const std::uint64_t now = std::max(host_.loop().clockFrames(), start);
        progress_.nowMs = static_cast<long long>(now - start) * 1000 / framesPerSecond;
        // The words are made once, when an entry becomes the next one, so they describe it from
        // the world as it was then. Only the clock moves on every call.
        if (nextEntry != shownEntry_) {
            shownEntry_ = nextEntry;
            progress_.next = nextEntry < script_.entries.size() ? inWords(script_.entries[nextEntry]) : "";
            progress_.nextMs = nextEntry < script_.entries.size() ? script_.entries[nextEntry].atMs : progress_.lengthMs;
        }
        host_.world().setScriptProgress(progress_);
    }

private:
    std::string inWords(const MatchEntry& entry) const {
        if (entry.typed) return script_.humanName + " types: " + entry.typedLine;
        return describeComing(matchCommand(entry.event), entry.arguments, snapshotOf(host_.world()));
    }

    // Both are references, so the host and the script must outlive the teller.
    Host& host_;
    const MatchScript& script_;
    ScriptProgress progress_;
    // The largest size_t, which no entry index equals, so the first tell() always fills in the
    // words.
    std::size_t shownEntry_ = static_cast<std::size_t>(-1);
};

}  // namespace

bool playMatchScript(Host& host, const MatchScript& script) {
    // Comes first, because the start frame read below belongs to the match this event starts.
    host.runMatchEvent(MatchEvent::kMatchStart, {script.humanName, script.botName});
    // Entries are due by the host's match clock, so their "[match]" times are their own.
    const std::uint64_t start = host.matchStartFrame();
    const long long framesPerSecond = host.loop().framesPerSecond();
    ProgressTeller progress(host, script);
    for (std::size_t i = 0; i < script.entries.size(); ++i) {
        const MatchEntry& entry = script.entries[i];
        // Counted from the start rather than from the previous entry, so rounding does not add up:
        // 2500 ms at 120 frames a second is 300 frames after the start.
        const std::uint64_t due = start + static_cast<std::uint64_t>(entry.atMs * framesPerSecond / 1000);
        // An entry already due runs without waiting, so entries with the same time run in script
        // order.
        while (host.loop().clockFrames() < due) {
            progress.tell(i);
            host.loop().waitFrames(1);
        }
        if (!entry.typed) {
            host.runMatchEvent(entry.event, entry.arguments);
            continue;
        }
        host.tellMatch(script.humanName + " types: " + entry.typedLine);
        // A false result ends the play at once and leaves the remaining entries unplayed.
        if (!host.runLine(entry.typedLine)) return false;
    }
    // The index past the last entry clears the next words and sets their time to the script's
    // length.
    progress.tell(script.entries.size());
    return true;
}

}  // namespace standin
