# What the Linux players' package (tools/linux/package.sh) takes from the
# build: the host, the relay, the module and the host library, installed into
# one folder with `cmake --install BUILD --prefix FOLDER --strip`. The build
# tree's own run paths are replaced: the host (its INSTALL_RPATH is set where
# it is built) and the module find libpluginsdk.so beside themselves
# ($ORIGIN), and the relay and the library need nothing of the folder, so
# nothing of the build tree is ever looked up.
# The texts (README, demo match) are the script's.
if(WIN32)
    return()
endif()

# The module is linked with its run path already: CMake cannot rewrite the one
# it would give it in the build tree (an empty entry in it).
set_target_properties(Quiplark PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS quiplark-host quiplark-relay RUNTIME DESTINATION . COMPONENT players)
install(TARGETS Quiplark pluginsdk LIBRARY DESTINATION . COMPONENT players)
