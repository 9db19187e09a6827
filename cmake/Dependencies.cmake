# Libraries from Debian's packages; nothing is downloaded.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
    return()
endif()
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)

# cpp-httplib, quiplark-relay's server side: Debian builds it as a library,
# with the features its header must be read with.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
find_library(HTTPLIB_LIBRARY NAMES cpp-httplib REQUIRED)
add_library(cpp_httplib INTERFACE)
target_include_directories(cpp_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(cpp_httplib INTERFACE ${HTTPLIB_LIBRARY} Threads::Threads)
target_compile_definitions(cpp_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT
                                                 CPPHTTPLIB_BROTLI_SUPPORT)

# Boost.Beast and Boost.Asio, header-only, for quiplark-relay's face.
find_package(Boost 1.74 REQUIRED)

# stb_image_write for the window's screenshots: Debian's libstb.
find_library(STB_LIBRARY NAMES stb REQUIRED)
add_library(quiplark_stb INTERFACE)
target_include_directories(quiplark_stb SYSTEM INTERFACE /usr/include/stb)
target_link_libraries(quiplark_stb INTERFACE ${STB_LIBRARY})

if(QUIPLARK_TESTS)
    find_package(GTest REQUIRED)
endif()
if(QUIPLARK_BENCH)
    find_package(benchmark REQUIRED)
endif()
