# Libraries for the Windows cross build (cmake/msvc-x86_64.cmake).
#
# Debian ships fmt, nlohmann json and stb as headers under /usr/include.
# /usr/include itself must never reach the cross compiler (its glibc headers
# break every Windows compile), so these header-only libraries are reached
# through a folder of links to their own header folders. Dear ImGui comes from
# its release sources on every platform (cmake/ImGui.cmake).
find_package(Threads REQUIRED)

set(QUIPLARK_INCLUDE_LINKS ${PROJECT_BINARY_DIR}/include-links)
file(MAKE_DIRECTORY ${QUIPLARK_INCLUDE_LINKS})
foreach(folder fmt nlohmann stb)
    if(NOT IS_DIRECTORY /usr/include/${folder})
        message(FATAL_ERROR "/usr/include/${folder} is missing: install libfmt-dev, nlohmann-json3-dev and libstb-dev")
    endif()
    file(CREATE_LINK /usr/include/${folder} ${QUIPLARK_INCLUDE_LINKS}/${folder} SYMBOLIC)
endforeach()

# fmt header-only, under the name the Linux build gets from fmt's package.
add_library(quiplark_fmt_header_only INTERFACE)
target_include_directories(quiplark_fmt_header_only SYSTEM INTERFACE ${QUIPLARK_INCLUDE_LINKS})
target_compile_definitions(quiplark_fmt_header_only INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt-header-only ALIAS quiplark_fmt_header_only)

add_library(quiplark_nlohmann_json INTERFACE)
target_include_directories(quiplark_nlohmann_json SYSTEM INTERFACE ${QUIPLARK_INCLUDE_LINKS})
add_library(nlohmann_json::nlohmann_json ALIAS quiplark_nlohmann_json)

# Boost.Beast and Boost.Asio for quiplark-relay's face, header-only, from
# Debian's libboost-dev. Boost's folder is reached through a folder of its
# own that holds only a link to it, so only the relay's face sees it.
set(QUIPLARK_BOOST_LINKS ${PROJECT_BINARY_DIR}/boost-links)
file(MAKE_DIRECTORY ${QUIPLARK_BOOST_LINKS})
if(NOT EXISTS /usr/include/boost/version.hpp)
    message(FATAL_ERROR "/usr/include/boost is missing: install libboost-dev")
endif()
file(STRINGS /usr/include/boost/version.hpp boost_version REGEX "^#define BOOST_LIB_VERSION ")
if(NOT boost_version MATCHES "\"1_74\"")
    message(FATAL_ERROR "Boost in /usr/include is not 1.74 (${boost_version}): install Debian 12's libboost-dev")
endif()
file(CREATE_LINK /usr/include/boost ${QUIPLARK_BOOST_LINKS}/boost SYMBOLIC)
add_library(quiplark_boost_headers INTERFACE)
target_include_directories(quiplark_boost_headers SYSTEM INTERFACE ${QUIPLARK_BOOST_LINKS})
# No automatic linking (every part used is header-only), Windows 10's API,
# and wine's headers as such: they have no ntverp.h, which Boost's platform
# detection reads unless it knows it is on wine's.
target_compile_definitions(quiplark_boost_headers INTERFACE BOOST_ALL_NO_LIB BOOST_ASIO_NO_DEFAULT_LINKED_LIBS _WIN32_WINNT=0x0A00 __WINE__)
add_library(Boost::headers ALIAS quiplark_boost_headers)

# stb_image_write for the window's screenshots, header-only: its code is
# compiled with the code that uses it (standin/gui).
add_library(quiplark_stb INTERFACE)
target_include_directories(quiplark_stb SYSTEM INTERFACE ${QUIPLARK_INCLUDE_LINKS}/stb)

# GoogleTest and GoogleMock for the tests run under wine, compiled from the
# sources Debian's googletest package ships (it has no Windows libraries). They
# come as GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main,
# the names the Linux build gets from the installed package; their headers
# count as system headers, as /usr/include's do there.
if(QUIPLARK_TESTS)
    set(QUIPLARK_GOOGLETEST_SOURCE_DIR /usr/src/googletest
        CACHE PATH "GoogleTest's sources (Debian's googletest package)")
    if(NOT EXISTS ${QUIPLARK_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${QUIPLARK_GOOGLETEST_SOURCE_DIR}: "
                            "install Debian's googletest package")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is built for the tests only" FORCE)
    # On Microsoft's ABI: with the runtime DLLs, as everything else (GoogleTest
    # would take the static runtime, which the MSVC-ABI sysroot has not), and
    # by CMAKE_MSVC_RUNTIME_LIBRARY, a policy newer than GoogleTest's CMake files.
    set(gtest_force_shared_crt ON CACHE BOOL "GoogleTest on the runtime DLLs" FORCE)
    set(CMAKE_POLICY_DEFAULT_CMP0091 NEW)
    add_subdirectory(${QUIPLARK_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
