// loader_check: loads Quiplark.dll with the Windows loader, as the real host
// does, and checks its registration record and the plugin object's life.
// Every case loads the module afresh and unloads it at the end, so module
// state never carries over from one case to the next.
//
//   loader_check.exe PATH\Quiplark.dll
//
// Prints one PASS or FAIL line per case; exits 1 when a case failed.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "plugin/Quiplark.h"

namespace {

// The module and its three exports, looked up by name.
struct Module {
    HMODULE handle = nullptr;
    const ExportRecord* record = nullptr;
    PluginHandle* (*getPlugin)() = nullptr;
    void (*deleteMe)() = nullptr;
};

std::wstring modulePath;

struct Failure {
    std::string what;
};

void expect(bool condition, const std::string& what) {
    if (!condition) throw Failure{what};
}

Quiplark& plugin(const PluginHandle& handle) { return *static_cast<Quiplark*>(handle.get()); }

// GetProcAddress as a plain address, to compare and to cast to the entry's type.
void* exported(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }

void* address(PluginHandle* (*entry)()) { return reinterpret_cast<void*>(entry); }
void* address(void (*entry)()) { return reinterpret_cast<void*>(entry); }

Module load() {
    Module module;
    module.handle = LoadLibraryW(modulePath.c_str());
    expect(module.handle != nullptr, "LoadLibraryW failed with error " + std::to_string(GetLastError()));
    module.record = static_cast<const ExportRecord*>(exported(module.handle, "exports"));
    module.getPlugin = reinterpret_cast<PluginHandle* (*)()>(exported(module.handle, "getPlugin"));
    module.deleteMe = reinterpret_cast<void (*)()>(exported(module.handle, "deleteMe"));
    expect(module.record && module.getPlugin && module.deleteMe, "an entry point is not exported");
    return module;
}

// Whether `address` lies in the module's image.
bool insideModule(const void* address, HMODULE module) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) != 0 && info.AllocationBase == module;
}

std::string text(const char* value) { return value ? value : "(null)"; }

bool zeroBytes(const void* start, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(start);
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

void recordMatchesExports(Module& module) {
    const ExportRecord& record = *module.record;
    const auto* raw = reinterpret_cast<const unsigned char*>(&record);
    expect(reinterpret_cast<std::uintptr_t>(&record) % 8 == 0, "the record is not 8-byte aligned");
    expect(insideModule(&record, module.handle), "the record lies outside the module");
    expect(record.interfaceVersion == 95, "interfaceVersion is " + std::to_string(record.interfaceVersion));
    expect(zeroBytes(raw + 4, 4) && zeroBytes(raw + 44, 4), "the record's padding is not zero");
    expect(record.kind == 1, "kind is " + std::to_string(record.kind));
    expect(text(record.typeName) == "Quiplark", "typeName is " + text(record.typeName));
    expect(text(record.title) == "Quiplark -- Powered by Lumenfold", "title is " + text(record.title));
    expect(text(record.versionLabel) == "1.0.0.243", "versionLabel is " + text(record.versionLabel));
    const std::string source = text(record.sourcePath);
    expect(source.size() > std::strlen("exports.cpp") &&
               source.compare(source.size() - std::strlen("exports.cpp"), std::string::npos, "exports.cpp") == 0,
           "sourcePath is " + source);
    for (const char* field : {record.sourcePath, record.typeName, record.title, record.versionLabel})
        expect(insideModule(field, module.handle), "a text of the record lies outside the module");
    expect(address(record.createEntry) == exported(module.handle, "getPlugin"), "createEntry is not the exported getPlugin");
    expect(address(record.releaseEntry) == exported(module.handle, "deleteMe"), "releaseEntry is not the exported deleteMe");
}

void deleteMeWithoutPluginDoesNothing(Module& module) {
    module.deleteMe();
    module.deleteMe();
    PluginHandle* slot = module.getPlugin();
    expect(slot && *slot, "getPlugin gave no plugin after deleteMe calls on an empty module");
    module.deleteMe();
    module.deleteMe();
    expect(!*slot, "the module-wide handle is still set after deleteMe");
}

void getPluginTwiceGivesTheSameObject(Module& module) {
    PluginHandle* first = module.getPlugin();
    BakkesModPlugin* object = first->get();
    plugin(*first).botName = "Changed";
    plugin(*first).lastReplyRaw = "kept";
    PluginHandle* second = module.getPlugin();
    expect(first == second, "the two calls returned different addresses");
    expect(second->get() == object, "the second call made a new object");
    expect(plugin(*second).botName == "Changed" && plugin(*second).lastReplyRaw == "kept",
           "the object's fields lost their values");
    expect(first->use_count() == 1, "the module holds more than one reference");
    module.deleteMe();
}

void getPluginAfterDeleteMeMakesAFreshObject(Module& module) {
    std::weak_ptr<BakkesModPlugin> old = *module.getPlugin();
    plugin(*module.getPlugin()).botName = "Changed";
    module.deleteMe();
    expect(old.expired(), "deleteMe did not destroy the object at once");
    Quiplark& fresh = plugin(*module.getPlugin());
    expect(fresh.botName == "AI" && fresh.humanName == "ME", "the fresh object's names are " + fresh.botName +
                                                                 " and " + fresh.humanName);
    expect(fresh.lastReplyRaw.empty() && fresh.lastReplyClean.empty(), "the fresh object's reply fields are not empty");
    expect(!fresh.cvarManager && !fresh.gameWrapper, "the fresh object's host handles are not empty");
    module.deleteMe();
}

void objectSurvivesWhileTheHostHoldsACopy(Module& module) {
    PluginHandle copy = *module.getPlugin();
    std::weak_ptr<BakkesModPlugin> watch = copy;
    module.deleteMe();
    expect(!watch.expired() && plugin(copy).botName == "AI", "the object went while the host held a copy");
    expect(module.getPlugin()->get() != copy.get(), "getPlugin after deleteMe gave the old object");
    module.deleteMe();
    copy.reset();
    expect(watch.expired(), "the object outlived the host's copy");
}

// Runs with the module unloaded by the case itself: the object's last
// reference is the module's, released when the module goes.
void unloadWithoutDeleteMeReleasesTheObject(Module& module) {
    // The control block's code leaves with the module, so this weak handle is
    // never destroyed; it only tells whether the object is gone.
    auto* watch = new std::weak_ptr<BakkesModPlugin>(*module.getPlugin());
    expect(FreeLibrary(module.handle) != 0, "FreeLibrary failed");
    module.handle = nullptr;
    expect(watch->expired(), "unloading the module did not release the object");
}

struct Case {
    const char* name;
    void (*run)(Module&);
};

const Case kCases[] = {
    {"record-matches-exports", recordMatchesExports},
    {"deleteMe-without-plugin-does-nothing", deleteMeWithoutPluginDoesNothing},
    {"getPlugin-twice-gives-the-same-object", getPluginTwiceGivesTheSameObject},
    {"getPlugin-after-deleteMe-makes-a-fresh-object", getPluginAfterDeleteMeMakesAFreshObject},
    {"object-survives-while-the-host-holds-a-copy", objectSurvivesWhileTheHostHoldsACopy},
    {"unload-without-deleteMe-releases-the-object", unloadWithoutDeleteMeReleasesTheObject},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: loader_check PATH\\Quiplark.dll\n");
        return 2;
    }
    modulePath = std::filesystem::absolute(std::filesystem::path(argv[1])).make_preferred().wstring();
    const std::wstring moduleName = std::filesystem::path(modulePath).filename().wstring();
    int failures = 0;
    for (const Case& check : kCases) {
        try {
            Module module = load();
            try {
                check.run(module);
            } catch (...) {
                if (module.handle) FreeLibrary(module.handle);
                throw;
            }
            if (module.handle) FreeLibrary(module.handle);
            expect(GetModuleHandleW(moduleName.c_str()) == nullptr, "the module stayed loaded after FreeLibrary");
            std::printf("PASS %s\n", check.name);
        } catch (const Failure& failure) {
            ++failures;
            std::printf("FAIL %s: %s\n", check.name, failure.what.c_str());
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
