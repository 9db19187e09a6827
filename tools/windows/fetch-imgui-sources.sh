#!/usr/bin/env bash
# Fetches Debian's Dear ImGui 1.86 sources for the Windows cross build and
# unpacks them into build/third_party/imgui-src (never committed). Debian's
# binary package holds a Linux library only; its source package has the full
# sources of the same version. Does nothing when they are already there.
#
#   tools/windows/fetch-imgui-sources.sh
#
# Needs a deb-src entry for Debian's archive (tools/windows/build-and-test.sh
# adds one) and dpkg-dev.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
third_party="$root/build/third_party"
target="$third_party/imgui-src"
version_pattern='#define IMGUI_VERSION_NUM *18600$'

if [ -f "$target/imgui.cpp" ] && grep -q "$version_pattern" "$target/imgui.h" 2>/dev/null; then
    exit 0
fi

# Fetch into a scratch folder and move the result into place at the end, so
# an interrupted run never leaves a half-unpacked tree behind.
mkdir -p "$third_party"
scratch=$(mktemp -d "$third_party/imgui-fetch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
(
    cd "$scratch"
    # Debian's 1.86 build: the version libimgui-dev on this machine comes from.
    apt-get source -q --download-only imgui=1.86+ds-1 >/dev/null 2>&1 || apt-get source -q --download-only imgui >/dev/null
    # The archive's hashes were checked by apt; the unpacker still checks the
    # tarballs against the .dsc, and its note on the missing signing key is noise.
    dpkg-source -x ./imgui_*.dsc unpacked >unpack.log 2>&1 || { cat unpack.log >&2; exit 1; }
)
if ! grep -q "$version_pattern" "$scratch/unpacked/imgui.h"; then
    echo "fetch-imgui-sources: Debian's imgui source package is not version 1.86" >&2
    exit 1
fi
rm -rf "$target"
mv "$scratch/unpacked" "$target"
echo "Dear ImGui 1.86 sources in $target"
