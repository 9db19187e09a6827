#!/usr/bin/env bash
# The Windows module from scratch on Debian 12, as root, without a terminal:
# installs clang in Microsoft's mode, wine, Xvfb, pefile and GoogleTest's
# sources, makes the MSVC-ABI sysroot (tools/windows/msvc-sysroot.sh, cached
# in build/msvc-sysroot), builds the windows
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
packages=(clang-16 lld-16 llvm-16 libwine-dev mingw-w64-x86-64-dev wine64 python3-pefile
          xvfb xauth libgl1-mesa-dri cmake ninja-build libfmt-dev nlohmann-json3-dev libstb-dev libboost-dev googletest)

step "Installing the cross compiler, wine, pefile and GoogleTest's sources"
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

step "The MSVC-ABI sysroot"
bash tools/windows/msvc-sysroot.sh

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
