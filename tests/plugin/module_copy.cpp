// Private copies of the built module.
#include "tests/plugin/module_copy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/hosted_plugin.h"

namespace quiplark_test {

ModuleCopy::ModuleCopy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quiplark-module-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    path_ = folder_ + "/Quiplark.so";
    std::filesystem::copy_file(builtModulePath(), path_);
}

ModuleCopy::~ModuleCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::unique_ptr<standin::LoadedModule> ModuleCopy::open() const {
    std::string error;
    auto module = standin::LoadedModule::open(path_, error);
    EXPECT_TRUE(module) << error;
    return module;
}

std::string projectPath(const std::string& relativePath) { return std::string(QUIPLARK_SOURCE_DIR) + "/" + relativePath; }

}  // namespace quiplark_test
