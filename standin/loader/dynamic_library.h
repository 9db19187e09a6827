// The operating system's loader, as the plugin loader uses it: open a
// library file, look up an exported name, close it. One implementation per
// platform (dynamic_library_posix.cpp, dynamic_library_win.cpp).
#pragma once

#include <string>

namespace standin::dynamic_library {

// The library's handle, or nullptr with the loader's reason in `error`.
void* open(const std::string& path, std::string& error);
// The address exported as `name`, or nullptr.
void* symbol(void* handle, const char* name);
void close(void* handle);

}  // namespace standin::dynamic_library
