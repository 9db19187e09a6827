// A private copy of the built module, so each test loads a module instance
// of its own: the loader maps a file with another identity afresh, with its
// module-wide state as it is at load.
#pragma once

#include <memory>
#include <string>

#include "standin/loader/plugin_loader.h"
#include "tests/support/temp_folder.h"

namespace quiplark_test {

class ModuleCopy {
public:
    ModuleCopy();  // copies the built module into a fresh temporary folder

    const std::string& path() const { return path_; }

    // Opens the copy through the host's loader; fails the test on error.
    std::unique_ptr<standin::LoadedModule> open() const;

private:
    TempFolder folder_;
    std::string path_;
};

// The full path of `relativePath` below the project folder.
std::string projectPath(const std::string& relativePath);

}  // namespace quiplark_test
