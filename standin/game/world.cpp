// The simulated match and the registry of live game objects.
#include "standin/game/world.h"

namespace standin {

// Holds the objects of the simulated match and the set of addresses that are live. startMatch()
// builds the players, cars, teams and controller afresh and endMatch() drops them, while stat
// events are made on demand and outlast matches. Objects refer to one another partly by address,
// so each address is taken through SimObject. Public methods lock the mutex; make() and
// clearMatch() expect it to be held.
World::World() = default;
World::~World() = default;

template <typename T>
T* World::make() {
    auto object = std::make_unique<T>();
    T* raw = object.get();
    // The cast to SimObject comes before the address is taken, so it is the same number that
    // clearMatch() erases and fromAddress() turns back.
    live_.insert(reinterpret_cast<std::uintptr_t>(static_cast<SimObject*>(raw)));
    matchObjects_.push_back(std::move(object));
    return raw;
}

void World::clearMatch() {
    // Addresses leave the live set while their objects still exist; clearing the objects first
    // would lose the list of what to erase.
    for (const auto& object : matchObjects_) live_.erase(reinterpret_cast<std::uintptr_t>(object.get()));
    matchObjects_.clear();
    gameEvent_ = nullptr;
    controller_ = nullptr;
    human_ = bot_ = nullptr;
}

void World::startMatch(const std::string& humanName, const std::string& botName) {
    std::lock_guard lock(mutex_);
    // Starting during a match replaces it, and pointers to the old match's objects are then
    // dangling.
    clearMatch();
    auto* humanPri = make<SimPri>();
    humanPri->playerName = humanName;
    auto* botPri = make<SimPri>();
    botPri->playerName = botName;
    auto* humanCar = make<SimCar>();
    humanCar->owner = humanPri;
    auto* botCar = make<SimCar>();
    botCar->owner = botPri;
    gameEvent_ = make<SimGameEvent>();
    // The human's car comes first, then the bot's; the teams below follow the same order, so
    // team(0) is the human's.
    gameEvent_->cars = {reinterpret_cast<std::uintptr_t>(static_cast<SimObject*>(humanCar)),
                        reinterpret_cast<std::uintptr_t>(static_cast<SimObject*>(botCar))};
    for (int i = 0; i < 2; ++i)
        gameEvent_->teams.push_back(reinterpret_cast<std::uintptr_t>(static_cast<SimObject*>(make<SimTeam>())));
    controller_ = make<SimController>();
    controller_->pri = humanPri;
    human_ = humanPri;
    bot_ = botPri;
}

void World::endMatch() {
    std::lock_guard lock(mutex_);
    clearMatch();
}

bool World::inMatch() const {
    std::lock_guard lock(mutex_);
    return gameEvent_ != nullptr;
}

SimStatEvent* World::statEvent(const std::string& name) {
    std::lock_guard lock(mutex_);
    // One object per name: asking for the same name again gives the same address, also in a later
    // match.
    for (const auto& object : statEvents_) {
        auto* event = static_cast<SimStatEvent*>(object.get());
        if (event->eventName == name) return event;
    }
    auto event = std::make_unique<SimStatEvent>();
    event->eventName = name;
    SimStatEvent* raw = event.get();
    live_.insert(reinterpret_cast<std::uintptr_t>(static_cast<SimObject*>(raw)));
    statEvents_.push_back(std::move(event));
    return raw;
}

SimGameEvent* World::gameEvent() const {
    std::lock_guard lock(mutex_);
    return gameEvent_;
}

SimController* World::controller() const {
    std::lock_guard lock(mutex_);
    return controller_;
}

namespace {
template <typename T>
T* fromAddress(std::uintptr_t address) {
    // Valid only for an address taken from a SimObject pointer to a T; the casts check neither.
    return static_cast<T*>(reinterpret_cast<SimObject*>(address));
}
}  // namespace

SimPri* World::human() const {
    std::lock_guard lock(mutex_);
    return human_;
}

SimPri* World::bot() const {
    std::lock_guard lock(mutex_);
    return bot_;
}

SimTeam* World::team(int index) const {
    std::lock_guard lock(mutex_);
    // Without a match, or with an index outside the teams, the answer is null.
    if (!gameEvent_ || index < 0 || index >= static_cast<int>(gameEvent_->teams.size())) return nullptr;
    return fromAddress<SimTeam>(gameEvent_->teams[static_cast<std::size_t>(index)]);
}

void World::setScriptProgress(ScriptProgress progress) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(progress);
}

ScriptProgress World::scriptProgress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

MatchSnapshot snapshotOf(const World& world) {
    MatchSnapshot snapshot;
    // The accessors take the world's lock themselves; the fields need it held.
    const SimPri* human = world.human();
    const SimPri* bot = world.bot();
    const SimTeam* humanTeam = world.team(0);
    const SimTeam* botTeam = world.team(1);
    // With any of the four absent, the snapshot goes back with its defaults.
    if (!human || !bot || !humanTeam || !botTeam) return snapshot;
    // Locked only now, since the mutex is not recursive and the accessors above would block on it.
    std::lock_guard lock(world.mutex());
    snapshot.inMatch = true;
    snapshot.human = human->playerName;
    snapshot.bot = bot->playerName;
    snapshot.humanScore = humanTeam->score;
    snapshot.botScore = botTeam->score;
    return snapshot;
}

}  // namespace standin
