// Reading a whole file at once, a folder refused: what the host does with
// its --exec files and its --match file before anything is loaded.
#pragma once

#include <string>

#include "common/checked.h"

namespace standin {

// The file's bytes; or why it cannot be read, in words to follow
// "cannot read ... PATH: " ("it is a folder", or the system's words).
common::Checked<std::string> readWholeFile(const std::string& path);

}  // namespace standin
