// Loading libraries with LoadLibraryW and GetProcAddress (Windows), as the
// real host loads its plugins.
#include <windows.h>

#include <filesystem>

#include "standin/loader/dynamic_library.h"

namespace standin::dynamic_library {

namespace {

std::string describeError(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (length > 0 && text) {
        std::wstring wide(text, length);
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
        message += ": " + std::filesystem::path(wide).string();
    }
    if (text) LocalFree(text);
    return message;
}

}  // namespace

void* open(const std::string& path, std::string& error) {
    // A full path with backslashes: LoadLibraryW then neither searches nor
    // misreads forward slashes. No error dialog box for a broken file.
    std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(path));
    file.make_preferred();
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode);
    HMODULE module = LoadLibraryW(file.c_str());
    const DWORD code = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (!module) error = describeError(code);
    return reinterpret_cast<void*>(module);
}

void* symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace standin::dynamic_library
