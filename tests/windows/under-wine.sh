#!/usr/bin/env bash
# CTest's emulator for the Windows test programs (and GoogleTest's test
# discovery at build time): runs PROGRAM under wine in BUILD's prefix, made
# first when it is not there. Output comes without carriage returns, so
# CTest and the discovery read GoogleTest's lines as on Linux; the exit
# status is the program's.
#
#   tests/windows/under-wine.sh BUILD PROGRAM [ARGUMENT...]
#   tests/windows/under-wine.sh BUILD      only makes the prefix (a build step)
set -uo pipefail

build=$1
shift
. "$(dirname "$0")/wine.sh"
[ -x "$wine" ] || { echo "under-wine.sh: no $wine (package wine64; tools/windows/build-and-test.sh installs it)" >&2; exit 127; }
make_wine_prefix || exit 1
[ $# -gt 0 ] || exit 0
exec 3> >(tr -d '\r' >&2)
filter=$!
"$wine" "$@" 2>&3 3>&- | tr -d '\r'
status=$?
exec 3>&-
wait "$filter"  # the standard error filter, to its last line
exit $status
