// Loading plugin modules with the operating system's loader.
#include "standin/plugin_loader.h"

#include <dlfcn.h>

#include <filesystem>

namespace standin {

namespace {

// Opens a plugin module in stages and hands it out once the file is there, the loader takes it,
// the three names are exported and the interface version matches. A failed stage leaves a sentence
// in `error` and returns null. Lookups share one handle, which the destructor closes.
std::string loaderError() {
    // dlerror() clears the message as it returns it, so one call's result is kept and tested.
    const char* text = dlerror();
    return text ? text : "unknown loader error";
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error) {
    if (!std::filesystem::exists(path)) {
        error = "no plugin module at " + path;
        return nullptr;
    }
    // Owned before the handle is set, so the early returns below also close it.
    std::unique_ptr<LoadedModule> module(new LoadedModule());
    module->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle_) {
        error = "cannot load " + path + " as a plugin module: " + loaderError();
        return nullptr;
    }
    for (const char* name : {"exports", "getPlugin", "deleteMe"}) {
        if (!module->symbol(name)) {
            error = path + " is not a plugin module: it does not export " + name;
            return nullptr;
        }
    }
    module->record_ = static_cast<const ExportRecord*>(module->symbol("exports"));
    // `exports` is data, so the version is compared before getPlugin or deleteMe is stored.
    if (module->record_->interfaceVersion != kPluginInterfaceVersion) {
        error = path + " is built for plugin interface " + std::to_string(module->record_->interfaceVersion) +
                "; this host speaks " + std::to_string(kPluginInterfaceVersion);
        return nullptr;
    }
    module->getPlugin_ = reinterpret_cast<PluginHandle* (*)()>(module->symbol("getPlugin"));
    module->deleteMe_ = reinterpret_cast<void (*)()>(module->symbol("deleteMe"));
    return module;
}

LoadedModule::~LoadedModule() {
    if (handle_) dlclose(handle_);
}

void* LoadedModule::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace standin
