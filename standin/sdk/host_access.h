// How the SDK's handles reach the stand-in: every handle finds the host
// through Host::current(), which is null once the host is gone, so a handle
// kept past its host does nothing instead of reaching freed memory.
#pragma once

#include <cstdint>

#include "standin/host.h"

namespace standin {

// The live object of type T at `address` in the current host's match, or nullptr.
template <typename T>
T* liveObject(std::uintptr_t address) {
    Host* host = Host::current();
    return host ? host->world().resolve<T>(address) : nullptr;
}

}  // namespace standin
