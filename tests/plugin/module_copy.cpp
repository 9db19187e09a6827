// Private copies of the built module.
#include "tests/plugin/module_copy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/hosted_plugin.h"

namespace quiplark_test {

// Copies the built module into a folder of its own and loads it from there; folder_ must stay
// declared before path_, which is built from it.
ModuleCopy::ModuleCopy() : path_(folder_.file("Quiplark.so")) { std::filesystem::copy_file(builtModulePath(), path_); }

std::unique_ptr<standin::LoadedModule> ModuleCopy::open() const {
    auto module = standin::LoadedModule::open(path_);
    EXPECT_TRUE(module) << module.error();
    // The failed EXPECT does not stop the test, so null can come back.
    return module ? std::move(*module) : nullptr;
}

std::string projectPath(const std::string& relativePath) { return std::string(QUIPLARK_SOURCE_DIR) + "/" + relativePath; }

}  // namespace quiplark_test
