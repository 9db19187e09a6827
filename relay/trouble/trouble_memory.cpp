// The kinds told since the last completion (see trouble_memory.h).
#include "relay/trouble/trouble_memory.h"

namespace relay {

bool TroubleMemory::firstOf(Trouble trouble) {
    std::lock_guard lock(mutex_);
    const std::size_t kind = static_cast<std::size_t>(trouble);
    if (told_.test(kind)) return false;
    told_.set(kind);
    return true;
}

void TroubleMemory::clear() {
    std::lock_guard lock(mutex_);
    told_.reset();
}

}  // namespace relay
