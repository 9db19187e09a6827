# The wine setup every Windows test shares, sourced by under-wine.sh (CTest's
# emulator for the test programs) and run.sh (the scripted checks): wine's
# programs, the build's prefix and the environment the programs run in.
#
#   build=BUILD; . tests/windows/wine.sh; make_wine_prefix
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# Headless, quiet, no Mono or Gecko installers, and a crash ends the program
# instead of starting the debugger (which would wait for ever). The build
# folder is on the DLL search path, so a test program in a folder below it
# finds pluginsdk.dll.
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# wine's view of a path: drive Z: is the root of the file system.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

export WINEPATH
WINEPATH=$(windows_path "$build")

# Makes the prefix when it is not ready, or anew when asked ("anew"), under a
# lock, since CTest and the build's test discovery start programs side by side.
make_wine_prefix() {
    local anew=${1:-}
    mkdir -p "$build"
    (
        flock 9
        if [ "$anew" = anew ] || [ ! -f "$WINEPREFIX/.quiplark-ready" ]; then
            rm -rf "$WINEPREFIX"
            mkdir -p "$WINEPREFIX"
            # Output to /dev/null: wineboot's service processes outlive it and
            # would hold a pipe open.
            timeout 300 "$wine" wineboot </dev/null >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
            touch "$WINEPREFIX/.quiplark-ready"
        fi
    ) 9>"$build/wine-prefix.lock"
}
