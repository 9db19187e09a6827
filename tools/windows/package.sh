#!/usr/bin/env bash
# Makes the players' package from the Windows build:
# dist/quiplark-windows-VERSION.zip, one folder holding Quiplark.dll,
# pluginsdk.dll, quiplark-host.exe, quiplark-relay.exe (as built: their C++
# runtime is linked in), a match script, README.txt, start-relay.bat,
# start-playground.bat and narrate-replay.bat.
#
#   tools/windows/package.sh [BUILD_FOLDER [OUTPUT_FOLDER]]
#
# BUILD_FOLDER: the windows preset's build (default build/windows, made by
# tools/windows/build-and-test.sh). OUTPUT_FOLDER: default dist. Prints the
# zip's path. The zip is the same for the same build: its entries carry a
# fixed date.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/windows}
output=${2:-$root/dist}

binaries=(Quiplark.dll pluginsdk.dll quiplark-host.exe quiplark-relay.exe)
for binary in "${binaries[@]}"; do
    if [ ! -f "$build/$binary" ]; then
        echo "package: no $binary in $build; build the windows preset first (tools/windows/build-and-test.sh)" >&2
        exit 1
    fi
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: $build/CMakeCache.txt names no project version" >&2; exit 1; }

name=quiplark-windows-$version
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name" "$output"
for binary in "${binaries[@]}"; do
    cp "$build/$binary" "$stage/$name/"
done
cp "$root/tools/matches/demo.json" "$stage/$name/demo-match.json"
# Windows text files: CRLF line ends, and the version in the README.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/tools/windows/package/README.txt" >"$stage/$name/README.txt"
for script in start-relay.bat start-playground.bat narrate-replay.bat; do
    sed -e 's/$/\r/' "$root/tools/windows/package/$script" >"$stage/$name/$script"
done

zip="$output/$name.zip"
/usr/bin/python3 - "$stage" "$name" "$zip" <<'PYTHON'
import os
import sys
import zipfile

stage, name, target = sys.argv[1:]
fixed_date = (2026, 1, 1, 0, 0, 0)
with zipfile.ZipFile(target + ".partial", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for file in sorted(os.listdir(os.path.join(stage, name))):
        entry = zipfile.ZipInfo(f"{name}/{file}", fixed_date)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o644 << 16
        with open(os.path.join(stage, name, file), "rb") as source:
            archive.writestr(entry, source.read())
os.replace(target + ".partial", target)
PYTHON
echo "$zip"
