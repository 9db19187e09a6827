// The loader: opens a plugin module through the operating system's loader
// (dynamic_library.h, one file per platform) and checks its registration
// record and entry points. Uses the SDK's host/plugin.h only.
#pragma once

#include <memory>
#include <string>

#include "sdk/plugin.h"

#include "common/checked.h"

namespace standin {

class LoadedModule {
public:
    // Opens the file at `path`, taken from the working folder when relative
    // (a bare name included: the loader's search path is never used).
    // Fails, naming the absolute path tried, when the file is missing, is
    // not a module, lacks an entry point or declares another interface version.
    static common::Checked<std::unique_ptr<LoadedModule>> open(const std::string& path);
    ~LoadedModule();  // unloads the module

    const BakkesMod::Plugin::ExportRecord& record() const { return *record_; }
    // Looks up an exported symbol by name.
    void* symbol(const char* name) const;

    BakkesMod::Plugin::PluginHandle* getPlugin() const { return getPlugin_(); }
    void deleteMe() const { deleteMe_(); }

private:
    LoadedModule() = default;

    void* handle_ = nullptr;
    const BakkesMod::Plugin::ExportRecord* record_ = nullptr;
    BakkesMod::Plugin::PluginHandle* (*getPlugin_)() = nullptr;
    void (*deleteMe_)() = nullptr;
};

}  // namespace standin
