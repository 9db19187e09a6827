// Reading a whole file, a folder refused.
#include "standin/console/whole_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace standin {

// Refuses a folder before trying to open it, then copies the whole stream into memory. Binary mode
// keeps line endings as they are in the file.
common::Checked<std::string> readWholeFile(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return common::Failure{"it is a folder"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return common::Failure{std::strerror(errno)};
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace standin
