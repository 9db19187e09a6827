// Loading libraries with dlopen (Linux).
#include <dlfcn.h>

#include "standin/loader/dynamic_library.h"

namespace standin::dynamic_library {

void* open(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's names from resolving symbols in libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = text ? text : "unknown loader error";
    }
    return handle;
}

void* symbol(void* handle, const char* name) { return dlsym(handle, name); }

void close(void* handle) { dlclose(handle); }

}  // namespace standin::dynamic_library
