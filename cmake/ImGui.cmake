# Dear ImGui as the game host has it: release 1.75 with the host's one extra
# colour and its one change of behaviour (cmake/imgui/host-variant.patch),
# made at configure time in the build tree from the release's sources beside
# the checkout (never copied into it), on every platform.
# The game host hands the plugin its context, so the plugin's copy and the
# stand-in host's copy are both this variant, built with one setting:
# IMGUI_DEFINE_MATH_OPERATORS, which everything that includes them sees too.
# Each copy is compiled with checks of its layout against the host's facts
# (cmake/imgui/layout_checks.py): a copy that drifts fails the build.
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

# The host's variant: a copy of the release with the patch applied, made
# again only when the release's folder or the patch changes, so a
# reconfigure rebuilds nothing.
set(quiplark_imgui_patch ${CMAKE_CURRENT_LIST_DIR}/imgui/host-variant.patch)
set(QUIPLARK_IMGUI_DIR ${PROJECT_BINARY_DIR}/imgui-1.75)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quiplark_imgui_patch})
file(SHA256 ${quiplark_imgui_patch} quiplark_imgui_patch_hash)
set(quiplark_imgui_made "${QUIPLARK_IMGUI_SOURCE_DIR} ${quiplark_imgui_patch_hash}")
set(quiplark_imgui_stamp ${QUIPLARK_IMGUI_DIR}/.quiplark-variant)
if(EXISTS ${quiplark_imgui_stamp})
    file(READ ${quiplark_imgui_stamp} quiplark_imgui_stamped)
endif()
if(NOT quiplark_imgui_stamped STREQUAL quiplark_imgui_made)
    find_program(QUIPLARK_PATCH patch REQUIRED)
    file(REMOVE_RECURSE ${QUIPLARK_IMGUI_DIR})
    file(COPY ${QUIPLARK_IMGUI_SOURCE_DIR}/ DESTINATION ${QUIPLARK_IMGUI_DIR})
    execute_process(COMMAND ${QUIPLARK_PATCH} -p1 --batch --forward --quiet -i ${quiplark_imgui_patch}
                    WORKING_DIRECTORY ${QUIPLARK_IMGUI_DIR} RESULT_VARIABLE patched)
    if(NOT patched EQUAL 0)
        message(FATAL_ERROR "${quiplark_imgui_patch} does not apply to the Dear ImGui 1.75 sources in "
                            "${QUIPLARK_IMGUI_SOURCE_DIR}: are they the release as published?")
    endif()
    # Every file as new, so the build recompiles all of a copy made anew.
    file(GLOB_RECURSE quiplark_imgui_files ${QUIPLARK_IMGUI_DIR}/*)
    file(TOUCH_NOCREATE ${quiplark_imgui_files})
    file(WRITE ${quiplark_imgui_stamp} "${quiplark_imgui_made}")
endif()

# Its paths in every binary start at imgui-1.75/, as the project's own start
# at the repository root; this map comes after the project's, so it wins for
# the copy in the build tree below the repository.
if(MSVC)
    add_compile_options(/clang:-ffile-prefix-map=${QUIPLARK_IMGUI_DIR}/=imgui-1.75/)
else()
    add_compile_options(-ffile-prefix-map=${QUIPLARK_IMGUI_DIR}/=imgui-1.75/)
endif()

# The host's layout as checks: the table of its facts, with the release's
# own sizes and offsets on this compiler, measured by a probe compiled
# against the release as published.
set(quiplark_imgui_checker ${CMAKE_CURRENT_LIST_DIR}/imgui/layout_checks.py)
set(quiplark_imgui_facts ${QUIPLARK_HOST_ABI_DIR}/README.md)
set(quiplark_imgui_generated ${PROJECT_BINARY_DIR}/imgui-layout)
add_custom_command(OUTPUT ${quiplark_imgui_generated}/release_layout_probe.cpp
    COMMAND Python3::Interpreter ${quiplark_imgui_checker} probe ${quiplark_imgui_facts}
            ${quiplark_imgui_generated}/release_layout_probe.cpp
    DEPENDS ${quiplark_imgui_checker} ${quiplark_imgui_facts}
    COMMENT "Reading Dear ImGui's layout from the host's facts" VERBATIM)
add_library(imgui_release_layout_probe OBJECT ${quiplark_imgui_generated}/release_layout_probe.cpp)
target_include_directories(imgui_release_layout_probe PRIVATE ${QUIPLARK_IMGUI_SOURCE_DIR})
target_compile_definitions(imgui_release_layout_probe PRIVATE IMGUI_DEFINE_MATH_OPERATORS=)
target_compile_options(imgui_release_layout_probe PRIVATE -w)
add_custom_command(OUTPUT ${quiplark_imgui_generated}/imgui_layout_checks.h
    COMMAND Python3::Interpreter ${quiplark_imgui_checker} checks ${quiplark_imgui_facts}
            $<TARGET_OBJECTS:imgui_release_layout_probe> ${quiplark_imgui_generated}/imgui_layout_checks.h
    DEPENDS ${quiplark_imgui_checker} ${quiplark_imgui_facts} imgui_release_layout_probe
            $<TARGET_OBJECTS:imgui_release_layout_probe>
    COMMENT "Writing the checks of Dear ImGui's layout" VERBATIM)
add_custom_target(imgui_layout_checks DEPENDS ${quiplark_imgui_generated}/imgui_layout_checks.h)

# One static library per binary that draws: every copy has its own globals,
# so a module draws into the host's frame only after taking its context.
function(quiplark_imgui_copy target)
    set(dir ${QUIPLARK_IMGUI_DIR})
    add_library(${target} STATIC
        ${dir}/imgui.cpp ${dir}/imgui_demo.cpp ${dir}/imgui_draw.cpp
        ${dir}/imgui_widgets.cpp ${dir}/misc/cpp/imgui_stdlib.cpp
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/imgui/layout_check.cpp)
    target_include_directories(${target} SYSTEM PUBLIC ${dir} ${dir}/misc/cpp)
    target_include_directories(${target} PRIVATE ${quiplark_imgui_generated})
    add_dependencies(${target} imgui_layout_checks)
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
