// The simulated game: the match and its objects. Handles wrap the addresses
// of these objects; an address is a live game object only while it is
// registered here, so a stale or made-up address is never dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace standin {

struct SimObject {
    virtual ~SimObject() = default;
};

// The address a handle to `object` holds, or a game function's parameter
// block passes; 0 for none.
inline std::uintptr_t addressOf(const SimObject* object) { return reinterpret_cast<std::uintptr_t>(object); }

struct SimPri : SimObject {
    std::string playerName;
};

struct SimCar : SimObject {
    SimPri* owner = nullptr;
};

struct SimTeam : SimObject {
    int score = 0;
};

struct SimStatEvent : SimObject {
    std::string eventName;
};

struct SimController : SimObject {
    SimPri* pri = nullptr;
};

struct SimGameEvent : SimObject {
    // Rows of addresses, as the game's arrays are.
    std::vector<std::uintptr_t> cars;
    std::vector<std::uintptr_t> teams;
};

// How far the match script being played is (a recorded match is played as
// one), for the window: the match player writes it as the match clock runs.
struct ScriptProgress {
    bool playing = false;   // a script is being played, or was played to its end
    long long nowMs = 0;    // the match clock
    long long lengthMs = 0; // the time of the script's last entry
    long long nextMs = 0;   // the time of the next entry
    std::string next;       // the next entry in words; empty when every entry has been played
};

class World {
public:
    World();
    ~World();

    // Starts a one-against-one match: two teams at 0, the human's car 0 on
    // team 0, the bot's car 1 on team 1, and the local controller owning the
    // human's PRI. Ends any match already running.
    void startMatch(const std::string& humanName, const std::string& botName);
    void endMatch();
    bool inMatch() const;

    // The stat event named `name`, made on first use and kept for the run.
    SimStatEvent* statEvent(const std::string& name);

    SimGameEvent* gameEvent() const;
    SimController* controller() const;
    SimPri* human() const;
    SimPri* bot() const;
    SimTeam* team(int index) const;

    // Whether `address` is a live object of type T.
    template <typename T>
    T* resolve(std::uintptr_t address) const {
        std::lock_guard lock(mutex_);
        if (address == 0 || !live_.count(address)) return nullptr;
        return dynamic_cast<T*>(reinterpret_cast<SimObject*>(address));
    }

    void setScriptProgress(ScriptProgress progress);
    ScriptProgress scriptProgress() const;

    // The lock that guards the objects' fields.
    std::mutex& mutex() const { return mutex_; }

private:
    template <typename T>
    T* make();
    void clearMatch();

    mutable std::mutex mutex_;
    std::set<std::uintptr_t> live_;
    std::vector<std::unique_ptr<SimObject>> matchObjects_;
    std::vector<std::unique_ptr<SimObject>> statEvents_;
    SimGameEvent* gameEvent_ = nullptr;
    SimController* controller_ = nullptr;
    SimPri* human_ = nullptr;
    SimPri* bot_ = nullptr;
    ScriptProgress progress_;
};

// The match at one moment, copied out under the world's lock: the players'
// names and the score (inMatch false, the rest empty, outside a match).
struct MatchSnapshot {
    bool inMatch = false;
    std::string human;
    std::string bot;
    int humanScore = 0;
    int botScore = 0;
    // False for a match told before an event: the score it will leave is not known yet.
    bool scoreKnown = true;
};

MatchSnapshot snapshotOf(const World& world);


}  // namespace standin
