#!/usr/bin/env bash
# Fetches Debian's cpp-httplib 0.11.4 sources for the Windows cross build of
# quiplark-relay and unpacks them into build/third_party/cpp-httplib-src
# (never committed). Debian's binary package is a Linux library; its source
# package has the whole header-only library of the same version, with
# Debian's patches applied. Does nothing when they are already there.
#
#   tools/windows/fetch-httplib-sources.sh
#
# Needs a deb-src entry for Debian's archive (tools/windows/build-and-test.sh
# adds one) and dpkg-dev.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
third_party="$root/build/third_party"
target="$third_party/cpp-httplib-src"
version_pattern='#define CPPHTTPLIB_VERSION "0.11.4"'

if [ -f "$target/httplib.h" ] && grep -q "$version_pattern" "$target/httplib.h" 2>/dev/null; then
    exit 0
fi

# Fetch into a scratch folder and move the result into place at the end, so
# an interrupted run never leaves a half-unpacked tree behind.
mkdir -p "$third_party"
scratch=$(mktemp -d "$third_party/httplib-fetch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
(
    cd "$scratch"
    apt-get source -q --download-only cpp-httplib=0.11.4+ds-1+deb12u1 >/dev/null 2>&1 ||
        apt-get source -q --download-only cpp-httplib >/dev/null
    # The archive's hashes were checked by apt; the unpacker checks the
    # tarballs against the .dsc and applies Debian's patches.
    dpkg-source -x ./cpp-httplib_*.dsc unpacked >unpack.log 2>&1 || { cat unpack.log >&2; exit 1; }
)
if ! grep -q "$version_pattern" "$scratch/unpacked/httplib.h"; then
    echo "fetch-httplib-sources: Debian's cpp-httplib source package is not version 0.11.4" >&2
    exit 1
fi
rm -rf "$target"
mv "$scratch/unpacked" "$target"
echo "cpp-httplib 0.11.4 sources in $target"
