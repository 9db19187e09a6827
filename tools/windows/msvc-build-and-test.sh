#!/usr/bin/env bash
# The MSVC-ABI Windows build from scratch on Debian 12, as root, without a
# terminal: installs the packages (tools/install-deps.sh), makes the sysroot
# (tools/windows/msvc-sysroot.sh, cached), fetches cpp-httplib's sources,
# builds the windows-msvc preset, runs its tests under wine (ctest --preset
# windows-msvc) and quiplark-relay.exe relaying the plugin's request
# (tests/windows/relay_check.sh). Prints each step's time.
#
#   tools/windows/msvc-build-and-test.sh
#
# The relay's check uses build/default's relay-test-upstream, built when missing.
# Until the host and the plugin move to this build, tools/windows/build-and-test.sh
# (MinGW) is the test command's Windows step.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

step() {
    printf '\n==== %s\n' "$1"
    local start=$SECONDS
    "${@:2}"
    echo "     ($(( SECONDS - start )) s)"
}

has_source_entries() {
    grep -qs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
        grep -qsi '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}

fetch_sources() {
    # tools/windows/build-and-test.sh adds Debian's deb-src entries when missing.
    if [ ! -f build/third_party/cpp-httplib-src/httplib.h ] && ! has_source_entries; then
        echo "no deb-src entries for apt-get source: run tools/windows/build-and-test.sh once, or add them" >&2
        return 1
    fi
    bash tools/windows/fetch-httplib-sources.sh
}

upstream=build/default/tests/upstream/relay-test-upstream
test_upstream() {
    [ -x "$upstream" ] && return 0
    cmake --preset default >/dev/null
    cmake --build --preset default -j "$jobs" --target relay-test-upstream
}

step "Installing the Debian packages" bash tools/install-deps.sh
step "The MSVC-ABI sysroot" bash tools/windows/msvc-sysroot.sh
step "Fetching cpp-httplib 0.11.4's sources" fetch_sources
step "The relay tests' upstream (default preset)" test_upstream
step "Configuring the windows-msvc preset" cmake --preset windows-msvc
step "Building the windows-msvc preset" cmake --build --preset windows-msvc -j "$jobs"
step "Testing under wine" ctest --preset windows-msvc -j "$jobs"
step "quiplark-relay.exe under wine" env QUIPLARK_WINDOWS_BUILD="$root/build/windows-msvc" \
    QUIPLARK_TEST_UPSTREAM="$root/$upstream" bash tests/windows/relay_check.sh
