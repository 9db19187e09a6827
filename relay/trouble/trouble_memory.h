// Which kinds of trouble the player has been told of since the last
// completion came back: each kind is told once while it lasts, later
// completions get the upstream's answer as before, and a completion that
// comes back clears them all. Safe from any thread.
#pragma once

#include <bitset>
#include <mutex>

#include "relay/trouble/trouble_kinds.h"

namespace relay {

class TroubleMemory {
public:
    // True the first time `trouble` comes since the last clear().
    bool firstOf(Trouble trouble);
    void clear();

private:
    std::mutex mutex_;
    std::bitset<kTroubleKinds> told_;
};

}  // namespace relay
