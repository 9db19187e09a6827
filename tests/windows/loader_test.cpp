// Quiplark.dll loaded by the Windows loader, as the real host loads it: its
// registration record and the plugin object's life. Every test loads the
// module afresh and unloads it at the end, so module state never carries
// over from one test to the next.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "sdk/plugin.h"
#include "plugin/Quiplark.h"

using BakkesMod::Plugin::BakkesModPlugin;
using BakkesMod::Plugin::ExportRecord;
using BakkesMod::Plugin::PluginHandle;

namespace quiplark_test {
namespace {

Quiplark& plugin(const PluginHandle& handle) { return *static_cast<Quiplark*>(handle.get()); }

// GetProcAddress as a plain address, to compare and to cast to the entry's type.
void* exported(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }

void* address(PluginHandle* (*entry)()) { return reinterpret_cast<void*>(entry); }
void* address(void (*entry)()) { return reinterpret_cast<void*>(entry); }

// Whether `address` lies in the module's image.
bool insideModule(const void* address, HMODULE module) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) != 0 && info.AllocationBase == module;
}

// Whether `address` lies in memory the module may write, as the host's
// declaration of the record places it.
bool writable(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) != 0 &&
           (info.Protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

std::string text(const char* value) { return value ? value : "(null)"; }

bool zeroBytes(const void* start, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(start);
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The module and its three exports, looked up by name; unloaded after the
// test (unless the test did it), and then no longer in the process.
class LoadedModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::absolute(std::filesystem::path(QUIPLARK_MODULE_PATH)).make_preferred();
        handle = LoadLibraryW(path_.c_str());
        ASSERT_NE(handle, nullptr) << "LoadLibraryW failed with error " << GetLastError();
        record = static_cast<const ExportRecord*>(exported(handle, "exports"));
        getPlugin = reinterpret_cast<PluginHandle* (*)()>(exported(handle, "getPlugin"));
        deleteMe = reinterpret_cast<void (*)()>(exported(handle, "deleteMe"));
        ASSERT_TRUE(record && getPlugin && deleteMe) << "an entry point is not exported";
    }

    void TearDown() override {
        if (handle) FreeLibrary(handle);
        EXPECT_EQ(GetModuleHandleW(path_.filename().c_str()), nullptr) << "the module stayed loaded after FreeLibrary";
    }

    HMODULE handle = nullptr;
    const ExportRecord* record = nullptr;
    PluginHandle* (*getPlugin)() = nullptr;
    void (*deleteMe)() = nullptr;

private:
    std::filesystem::path path_;
};

TEST_F(LoadedModuleTest, RecordMatchesTheExports) {
    const auto* raw = reinterpret_cast<const unsigned char*>(record);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % 8, 0u) << "the record is not 8-byte aligned";
    EXPECT_TRUE(insideModule(record, handle)) << "the record lies outside the module";
    EXPECT_TRUE(writable(record)) << "the record lies in read-only memory";
    EXPECT_EQ(record->interfaceVersion, 95);
    EXPECT_TRUE(zeroBytes(raw + 4, 4) && zeroBytes(raw + 44, 4)) << "the record's padding is not zero";
    EXPECT_EQ(record->kind, 1);
    EXPECT_EQ(text(record->typeName), "Quiplark");
    EXPECT_EQ(text(record->title), "Quiplark -- Powered by Lumenfold");
    EXPECT_EQ(text(record->versionLabel), "1.0.0.243");
    const std::string source = text(record->sourcePath);
    EXPECT_TRUE(source.size() > std::strlen("exports.cpp") &&
                source.compare(source.size() - std::strlen("exports.cpp"), std::string::npos, "exports.cpp") == 0)
        << "sourcePath is " << source;
    for (const char* field : {record->sourcePath, record->typeName, record->title, record->versionLabel})
        EXPECT_TRUE(insideModule(field, handle)) << "a text of the record lies outside the module: " << text(field);
    EXPECT_EQ(address(record->createEntry), exported(handle, "getPlugin"));
    EXPECT_EQ(address(record->releaseEntry), exported(handle, "deleteMe"));
}

TEST_F(LoadedModuleTest, DeleteMeWithoutAPluginDoesNothing) {
    deleteMe();
    deleteMe();
    PluginHandle* slot = getPlugin();
    ASSERT_TRUE(slot && *slot) << "getPlugin gave no plugin after deleteMe calls on an empty module";
    deleteMe();
    deleteMe();
    EXPECT_FALSE(*slot) << "the module-wide handle is still set after deleteMe";
}

TEST_F(LoadedModuleTest, GetPluginTwiceGivesTheSameObject) {
    PluginHandle* first = getPlugin();
    BakkesModPlugin* object = first->get();
    plugin(*first).botName = "Changed";
    plugin(*first).lastReplyRaw = "kept";
    PluginHandle* second = getPlugin();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->get(), object) << "the second call made a new object";
    EXPECT_EQ(plugin(*second).botName, "Changed");
    EXPECT_EQ(plugin(*second).lastReplyRaw, "kept");
    EXPECT_EQ(first->use_count(), 1) << "the module holds more than one reference";
    deleteMe();
}

TEST_F(LoadedModuleTest, GetPluginAfterDeleteMeMakesAFreshObject) {
    std::weak_ptr<BakkesModPlugin> old = *getPlugin();
    plugin(*getPlugin()).botName = "Changed";
    deleteMe();
    EXPECT_TRUE(old.expired()) << "deleteMe did not destroy the object at once";
    Quiplark& fresh = plugin(*getPlugin());
    EXPECT_EQ(fresh.botName, "AI");
    EXPECT_EQ(fresh.humanName, "ME");
    EXPECT_TRUE(fresh.lastReplyRaw.empty() && fresh.lastReplyClean.empty());
    EXPECT_TRUE(!fresh.cvarManager && !fresh.gameWrapper) << "the fresh object's host handles are not empty";
    deleteMe();
}

TEST_F(LoadedModuleTest, TheObjectSurvivesWhileTheHostHoldsACopy) {
    PluginHandle copy = *getPlugin();
    std::weak_ptr<BakkesModPlugin> watch = copy;
    deleteMe();
    EXPECT_FALSE(watch.expired()) << "the object went while the host held a copy";
    EXPECT_EQ(plugin(copy).botName, "AI");
    EXPECT_NE(getPlugin()->get(), copy.get()) << "getPlugin after deleteMe gave the old object";
    deleteMe();
    copy.reset();
    EXPECT_TRUE(watch.expired()) << "the object outlived the host's copy";
}

// The object's last reference is the module's, released when the module goes.
TEST_F(LoadedModuleTest, UnloadingWithoutDeleteMeReleasesTheObject) {
    // The control block's code leaves with the module, so this weak handle is
    // never destroyed; it only tells whether the object is gone.
    auto* watch = new std::weak_ptr<BakkesModPlugin>(*getPlugin());
    ASSERT_NE(FreeLibrary(handle), 0);
    handle = nullptr;
    EXPECT_TRUE(watch->expired()) << "unloading the module did not release the object";
}

}  // namespace
}  // namespace quiplark_test
