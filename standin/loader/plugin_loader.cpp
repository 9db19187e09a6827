// Loading plugin modules with the operating system's loader and checking
// their registration record.
#include "standin/loader/plugin_loader.h"

#include <filesystem>

#include "standin/loader/dynamic_library.h"

using BakkesMod::Plugin::ExportRecord;
using BakkesMod::Plugin::PluginHandle;
using BakkesMod::Plugin::kPluginInterfaceVersion;

namespace standin {

namespace {

// The file the loader is given: a bare name is a file in the working folder,
// never a name for the loader to search its library path with.
std::string modulePathToTry(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// The loader's reason without the path it begins with, which the message
// names already.
std::string loaderReason(const std::string& path, std::string reason) {
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    return reason;
}

}  // namespace

common::Checked<std::unique_ptr<LoadedModule>> LoadedModule::open(const std::string& requested) {
    const std::string path = modulePathToTry(requested);
    std::error_code statusError;
    const auto status = std::filesystem::status(path, statusError);
    if (!std::filesystem::exists(status)) return common::Failure{"no plugin module at " + path + " (no such file)"};
    if (std::filesystem::is_directory(status))
        return common::Failure{"cannot load " + path + " as a plugin module: it is a folder"};
    std::unique_ptr<LoadedModule> module(new LoadedModule());
    std::string loaderError;
    module->handle_ = dynamic_library::open(path, loaderError);
    if (!module->handle_)
        return common::Failure{"cannot load " + path + " as a plugin module: " + loaderReason(path, loaderError)};
    for (const char* name : {"exports", "getPlugin", "deleteMe"}) {
        if (!module->symbol(name)) return common::Failure{path + " is not a plugin module: it does not export " + name};
    }
    module->record_ = static_cast<const ExportRecord*>(module->symbol("exports"));
    if (module->record_->interfaceVersion != kPluginInterfaceVersion)
        return common::Failure{path + " is built for plugin interface " +
                               std::to_string(module->record_->interfaceVersion) + "; this host speaks " +
                               std::to_string(kPluginInterfaceVersion)};
    module->getPlugin_ = reinterpret_cast<PluginHandle* (*)()>(module->symbol("getPlugin"));
    module->deleteMe_ = reinterpret_cast<void (*)()>(module->symbol("deleteMe"));
    return module;
}

LoadedModule::~LoadedModule() {
    if (handle_) dynamic_library::close(handle_);
}

void* LoadedModule::symbol(const char* name) const { return dynamic_library::symbol(handle_, name); }

}  // namespace standin
