#!/usr/bin/env bash
# The Windows module from scratch on Debian 12, as root, without a terminal:
# installs clang in Microsoft's mode, wine, Xvfb, pefile and GoogleTest's
# sources, makes the MSVC-ABI sysroot (tools/windows/msvc-sysroot.sh, cached
# in build/msvc-sysroot), fetches cpp-httplib's sources, builds the windows
# preset (Dear ImGui 1.75
# from ../shared/third_party beside the checkout, as on Linux), runs its tests
# under wine (ctest --preset windows: the GoogleTest suites and
# tests/windows/run.sh's cases) and makes the players' package
# (tools/windows/package.sh).
#
#   tools/windows/build-and-test.sh
#
# The scripted cases use build/default's completion-test-server and
# relay-test-upstream; those two targets are built when missing. QUIPLARK_WINE_FRESH=1 makes the wine
# prefix anew.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)

step() { printf '\n==== %s\n' "$*"; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# clang-16 as clang-cl with lld-link; wine's headers and DLLs for the sysroot;
# mingw-w64's headers only for OpenGL's and the C runtime's API-set names.
packages=(clang-16 lld-16 llvm-16 libwine-dev mingw-w64-x86-64-dev wine64 python3-pefile dpkg-dev
          xvfb xauth libgl1-mesa-dri cmake ninja-build libfmt-dev nlohmann-json3-dev libstb-dev libboost-dev googletest)

has_source_entries() {
    grep -qs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
        grep -qsi '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}

# apt-get source needs deb-src entries: Debian's own archives, as the deb
# entries name them (other archives may have no sources).
add_source_entries() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && grep -qi '^URIs:.*debian\.org' "$file" || continue
        sed -E 's/^Types:.*/Types: deb-src/I' "$file" >"/etc/apt/sources.list.d/quiplark-src-$(basename "$file")"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n -E 's/^deb (\[[^]]*\] )?(.*debian\.org.*)/deb-src \1\2/p' "$file" >>/etc/apt/sources.list.d/quiplark-src.list
    done
}

step "Installing the cross compiler, wine, pefile and GoogleTest's sources"
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
need_sources=0
[ -f build/third_party/cpp-httplib-src/httplib.h ] || need_sources=1
if [ $need_sources = 1 ] && ! has_source_entries; then
    add_source_entries
    updated=0
else
    updated=1
fi
if [ ${#missing[@]} -gt 0 ] || [ $updated = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    [ ${#missing[@]} -eq 0 ] || apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

step "The MSVC-ABI sysroot"
bash tools/windows/msvc-sysroot.sh

step "Fetching cpp-httplib 0.11.4 sources"
bash tools/windows/fetch-httplib-sources.sh

server=build/default/tests/server/completion-test-server
upstream=build/default/tests/upstream/relay-test-upstream
if [ ! -x "$server" ] || [ ! -x "$upstream" ]; then
    step "Building the test servers (default preset)"
    bash tools/install-deps.sh
    cmake --preset default >/dev/null
    cmake --build --preset default -j "$jobs" --target completion-test-server relay-test-upstream
fi

# Before the build: its test discovery already runs programs in the prefix.
[ "${QUIPLARK_WINE_FRESH:-0}" = 1 ] && rm -rf build/windows/wine-prefix

step "Building the windows preset"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

step "Testing under wine"
QUIPLARK_TEST_SERVER="$root/$server" QUIPLARK_TEST_UPSTREAM="$root/$upstream" ctest --preset windows -j "$jobs"
bash tests/windows/run.sh stop >/dev/null

step "quiplark-relay.exe under wine"
QUIPLARK_TEST_UPSTREAM="$root/$upstream" bash tests/windows/relay_check.sh

step "Packaging for players"
bash tools/windows/package.sh
