# Cross build for 64-bit Windows on Microsoft's ABI, the one the game's host
# is built with: clang 16 as clang-cl, lld-link, Microsoft's STL on wine's C
# runtime, against the sysroot tools/windows/msvc-sysroot.sh makes (run it
# first; tools/windows/build-and-test.sh does). Binaries import msvcp140.dll,
# vcruntime140.dll and the api-ms-win-crt-* sets, as an MSVC build does.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUIPLARK_MSVC_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/msvc-sysroot
    CACHE PATH "The MSVC-ABI sysroot (tools/windows/msvc-sysroot.sh)")
get_filename_component(sysroot ${QUIPLARK_MSVC_SYSROOT} ABSOLUTE)
if(NOT EXISTS ${sysroot}/.inputs)
    message(FATAL_ERROR "No MSVC-ABI sysroot in ${sysroot}: run tools/windows/msvc-sysroot.sh first")
endif()

set(llvm /usr/lib/llvm-16/bin)
set(CMAKE_C_COMPILER ${sysroot}/bin/clang-cl)
set(CMAKE_CXX_COMPILER ${sysroot}/bin/clang-cl)
set(CMAKE_LINKER ${llvm}/lld-link CACHE FILEPATH "")
set(CMAKE_AR ${llvm}/llvm-lib CACHE FILEPATH "")
set(CMAKE_RC_COMPILER ${llvm}/llvm-rc CACHE FILEPATH "")
set(CMAKE_MT ${llvm}/llvm-mt CACHE FILEPATH "")

# The ABI flags (tools/windows/msvc/abi-flags.txt), then the sysroot's
# headers: our vcruntime headers first, as they wrap some of wine's.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../tools/windows/msvc/abi-flags.txt abi_flags REGEX "^[^#]")
list(JOIN abi_flags " " abi_flags)
set(includes "")
foreach(folder vcruntime stl crt windows opengl)
    string(APPEND includes " -imsvc ${sysroot}/include/${folder}")
endforeach()
set(CMAKE_C_FLAGS_INIT "${abi_flags}${includes}")
set(CMAKE_CXX_FLAGS_INIT "${abi_flags}${includes}")
set(CMAKE_RC_FLAGS_INIT "-I ${sysroot}/include/windows -I ${sysroot}/include/crt")

# The runtime DLLs (/MD): there is no debug runtime (/MDd), so every
# configuration has a release host's iterators (_ITERATOR_DEBUG_LEVEL 0).
set(CMAKE_MSVC_RUNTIME_LIBRARY MultiThreadedDLL)

# The sysroot's libraries, and no time stamp in the headers (0), so the same
# sources give the same files.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "/libpath:${sysroot}/lib /timestamp:0 /manifest:no")
endforeach()
# The system libraries every program links; the sysroot has no winspool,
# uuid or comdlg32, which CMake's default list names.
foreach(lang C CXX)
    set(CMAKE_${lang}_STANDARD_LIBRARIES "kernel32.lib user32.lib gdi32.lib advapi32.lib shell32.lib ole32.lib oleaut32.lib"
        CACHE STRING "")
endforeach()

set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
