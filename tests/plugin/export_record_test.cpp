// The registration record `exports` as the host reads it from the loaded
// module: its 64 bytes, the texts it points to and its two entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/plugin.h"
#include "tests/plugin/module_copy.h"

namespace quiplark_test {
namespace {

template <typename T>
T readAt(const unsigned char* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The permissions ("rw-p", "r--p") of the mapping that holds `address`, from
// /proc/self/maps; empty when none holds it.
std::string mappingPermissions(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::string permissions, rest;
    while (maps >> std::hex >> start >> dash >> end >> permissions && std::getline(maps, rest))
        if (start <= at && at < end) return permissions;
    return {};
}

class ExportRecordTest : public ::testing::Test {
protected:
    ModuleCopy copy_;
    std::unique_ptr<standin::LoadedModule> module_ = copy_.open();
    const unsigned char* bytes_ = static_cast<const unsigned char*>(module_->symbol("exports"));
};

TEST_F(ExportRecordTest, IntegersAndPaddingReadFromTheRawBytes) {
    ASSERT_NE(bytes_, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes_) % 8, 0u);
    EXPECT_EQ(readAt<std::int32_t>(bytes_, 0), 95);
    EXPECT_EQ(readAt<std::uint32_t>(bytes_, 4), 0u);
    EXPECT_EQ(readAt<std::int32_t>(bytes_, 40), 1);
    EXPECT_EQ(readAt<std::uint32_t>(bytes_, 44), 0u);
}

// As the host's own declaration has it: not const, so in the module's
// writable data rather than in memory made read-only after relocation.
TEST_F(ExportRecordTest, RecordLiesInWritableData) {
    ASSERT_NE(bytes_, nullptr);
    const std::string permissions = mappingPermissions(bytes_);
    ASSERT_EQ(permissions.size(), 4u) << "no mapping holds the record";
    EXPECT_EQ(permissions[1], 'w') << "the record lies in a mapping " << permissions;
}

TEST_F(ExportRecordTest, TextsAreTheModulesOwn) {
    struct TextField {
        std::size_t offset;
        std::string expected;
    };
    const TextField fields[] = {
        {16, "Quiplark"},
        {24, "Quiplark -- Powered by Lumenfold"},
        {32, "1.0.0.243"},
    };
    for (const TextField& field : fields)
        EXPECT_EQ(std::string(readAt<const char*>(bytes_, field.offset)), field.expected) << "offset " << field.offset;
}

TEST_F(ExportRecordTest, SourcePathNamesTheFileThatDefinesTheRecord) {
    // Relative to the repository, so every checkout builds the same record.
    const std::string sourcePath = readAt<const char*>(bytes_, 8);
    EXPECT_EQ(sourcePath, "plugin/exports.cpp");
    EXPECT_TRUE(std::filesystem::exists(projectPath(sourcePath))) << sourcePath;
}

TEST_F(ExportRecordTest, EntryPointsAreTheExportedFunctions) {
    void* getPlugin = module_->symbol("getPlugin");
    void* deleteMe = module_->symbol("deleteMe");
    ASSERT_NE(getPlugin, nullptr);
    ASSERT_NE(deleteMe, nullptr);
    EXPECT_EQ(readAt<void*>(bytes_, 48), getPlugin);
    EXPECT_EQ(readAt<void*>(bytes_, 56), deleteMe);
    // The loader's typed view agrees with the raw bytes.
    EXPECT_EQ(static_cast<const void*>(&module_->record()), static_cast<const void*>(bytes_));
}

// The plugin base class, compiled into the module from the SDK's declaration,
// is exported with every member, and its virtual table holds onLoad, then
// onUnload, after the offset and type slots.
TEST_F(ExportRecordTest, ThePluginBaseClassIsExportedWithEveryMember) {
    const char* const members[] = {
        "_ZN9BakkesMod6Plugin15BakkesModPluginC1Ev",       // default constructor
        "_ZN9BakkesMod6Plugin15BakkesModPluginC1ERKS1_",   // copy constructor
        "_ZN9BakkesMod6Plugin15BakkesModPluginC1EOS1_",    // move constructor
        "_ZN9BakkesMod6Plugin15BakkesModPluginD1Ev",       // destructor
        "_ZN9BakkesMod6Plugin15BakkesModPluginaSERKS1_",   // copy assignment
        "_ZN9BakkesMod6Plugin15BakkesModPluginaSEOS1_",    // move assignment
        "_ZN9BakkesMod6Plugin15BakkesModPlugin6onLoadEv",
        "_ZN9BakkesMod6Plugin15BakkesModPlugin8onUnloadEv",
        "_ZTVN9BakkesMod6Plugin15BakkesModPluginE",        // virtual table
    };
    for (const char* name : members) EXPECT_NE(module_->symbol(name), nullptr) << name;

    const auto* table = static_cast<void* const*>(module_->symbol("_ZTVN9BakkesMod6Plugin15BakkesModPluginE"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[2], module_->symbol("_ZN9BakkesMod6Plugin15BakkesModPlugin6onLoadEv"));
    EXPECT_EQ(table[3], module_->symbol("_ZN9BakkesMod6Plugin15BakkesModPlugin8onUnloadEv"));
}

}  // namespace
}  // namespace quiplark_test
