// Loading plugin modules with the operating system's loader and checking
// their registration record.
#include "standin/loader/plugin_loader.h"

#include <filesystem>

#include "standin/loader/dynamic_library.h"

namespace standin {

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error) {
    if (!std::filesystem::exists(path)) {
        error = "no plugin module at " + path;
        return nullptr;
    }
    std::unique_ptr<LoadedModule> module(new LoadedModule());
    std::string loaderError;
    module->handle_ = dynamic_library::open(path, loaderError);
    if (!module->handle_) {
        error = "cannot load " + path + " as a plugin module: " + loaderError;
        return nullptr;
    }
    for (const char* name : {"exports", "getPlugin", "deleteMe"}) {
        if (!module->symbol(name)) {
            error = path + " is not a plugin module: it does not export " + name;
            return nullptr;
        }
    }
    module->record_ = static_cast<const ExportRecord*>(module->symbol("exports"));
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
    if (handle_) dynamic_library::close(handle_);
}

void* LoadedModule::symbol(const char* name) const { return dynamic_library::symbol(handle_, name); }

}  // namespace standin
