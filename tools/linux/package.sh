#!/usr/bin/env bash
# Makes the Linux players' package from the default build:
# dist/quiplark-linux-x86_64-VERSION.tar.gz, one folder holding
# quiplark-relay, quiplark-host, Quiplark.so and libpluginsdk.so (installed
# by the build's "players" component, cmake/LinuxPackage.cmake: stripped, run
# paths $ORIGIN or none), a match script, README.txt and the starters
# start-relay.sh and start-playground.sh.
#
#   tools/linux/package.sh [BUILD_FOLDER [OUTPUT_FOLDER]]
#
# BUILD_FOLDER: the default preset's build (default build/default), with
# quiplark-host, Quiplark and quiplark-relay built. OUTPUT_FOLDER: default
# dist. Prints the tarball's path. The tarball is the same for the same
# build: its entries carry a fixed date, owner and order.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
output=${2:-$root/dist}

for binary in quiplark-host quiplark-relay Quiplark.so libpluginsdk.so; do
    if [ ! -f "$build/$binary" ]; then
        echo "package: no $binary in $build; build the default preset first" \
             "(cmake --build --preset default --target quiplark-host Quiplark quiplark-relay)" >&2
        exit 1
    fi
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: $build/CMakeCache.txt names no project version" >&2; exit 1; }

name=quiplark-linux-x86_64-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$output"
cmake --install "$build" --prefix "$stage/$name" --component players --strip >"$stage/install.log" 2>&1 ||
    { cat "$stage/install.log" >&2; echo "package: installing from $build failed" >&2; exit 1; }
cp "$root/tools/matches/demo.json" "$stage/$name/demo-match.json"
sed -e "s/@VERSION@/$version/" "$root/tools/linux/package/README.txt" >"$stage/$name/README.txt"
install -m 755 "$root/tools/linux/package/start-relay.sh" "$root/tools/linux/package/start-playground.sh" "$stage/$name/"

tarball="$output/$name.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime='2026-01-01 00:00:00Z' \
    --mode='u+rwX,go+rX,go-w' -cf - "$name" | gzip -9 -n >"$tarball.partial"
mv "$tarball.partial" "$tarball"
echo "$tarball"
