# Dear ImGui 1.75, the game host's version, compiled from its release
# sources beside the checkout (never copied into it), on every platform.
# The game host hands the plugin a 1.75 context, so the plugin's copy and the
# stand-in host's copy are both this release, built with one setting:
# IMGUI_DEFINE_MATH_OPERATORS, which everything that includes them sees too.
get_filename_component(quiplark_imgui_default ${PROJECT_SOURCE_DIR}/../shared/third_party/imgui-1.75 ABSOLUTE)
set(QUIPLARK_IMGUI_SOURCE_DIR ${quiplark_imgui_default} CACHE PATH "Dear ImGui 1.75's release sources")
if(NOT EXISTS ${QUIPLARK_IMGUI_SOURCE_DIR}/imgui.cpp)
    message(FATAL_ERROR "No Dear ImGui 1.75 sources in ${QUIPLARK_IMGUI_SOURCE_DIR}: "
                        "put the release there, or give its folder with -DQUIPLARK_IMGUI_SOURCE_DIR=PATH")
endif()
file(STRINGS ${QUIPLARK_IMGUI_SOURCE_DIR}/imgui.h quiplark_imgui_version REGEX "^#define IMGUI_VERSION_NUM +[0-9]+")
if(NOT quiplark_imgui_version MATCHES " 17500$")
    message(FATAL_ERROR "The Dear ImGui sources in ${QUIPLARK_IMGUI_SOURCE_DIR} are not version 1.75 "
                        "(${quiplark_imgui_version}): give 1.75's folder with -DQUIPLARK_IMGUI_SOURCE_DIR=PATH")
endif()

# Its paths in every binary start at imgui-1.75/, wherever the sources are,
# as the project's own start at the repository root.
if(MSVC)
    add_compile_options(/clang:-ffile-prefix-map=${QUIPLARK_IMGUI_SOURCE_DIR}/=imgui-1.75/)
else()
    add_compile_options(-ffile-prefix-map=${QUIPLARK_IMGUI_SOURCE_DIR}/=imgui-1.75/)
endif()

# One static library per binary that draws: every copy has its own globals,
# so a module draws into the host's frame only after taking its context.
function(quiplark_imgui_copy target)
    set(dir ${QUIPLARK_IMGUI_SOURCE_DIR})
    add_library(${target} STATIC
        ${dir}/imgui.cpp ${dir}/imgui_demo.cpp ${dir}/imgui_draw.cpp
        ${dir}/imgui_widgets.cpp ${dir}/misc/cpp/imgui_stdlib.cpp)
    target_include_directories(${target} SYSTEM PUBLIC ${dir} ${dir}/misc/cpp)
    # Defined empty, as a source's own #define would define it.
    target_compile_definitions(${target} PUBLIC IMGUI_DEFINE_MATH_OPERATORS=)
    # Third-party code: build it quietly.
    target_compile_options(${target} PRIVATE -w)
endfunction()

quiplark_imgui_copy(imgui_plugin_copy)
quiplark_imgui_copy(imgui_host_copy)
# The name the plugin's targets link.
add_library(imgui_static INTERFACE)
target_link_libraries(imgui_static INTERFACE imgui_plugin_copy)
