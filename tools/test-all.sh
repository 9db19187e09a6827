#!/usr/bin/env bash
# Every test, in this order, stopping at the first failure: installs what is
# missing; the model server's own tests and the model recipe's; presets default and asan, built and
# all their suites run; the Linux players' package, made from the default
# build and checked unpacked; preset tsan, the suites whose code crosses threads;
# the fuzz smoke runs; the Windows build and its tests under wine.
#
#   tools/test-all.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

step() { printf '\n==== %s\n' "$*"; }

step "Installing dependencies"
bash tools/install-deps.sh

step "Model server tests"
bash tools/model-server/run-tests.sh

step "Model recipe tests"
bash tools/model/run-tests.sh

for preset in default asan; do
    step "Building preset $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    step "Testing preset $preset"
    ctest --preset "$preset" -j "$jobs"
done

step "Linux package for players"
tarball=$(bash tools/linux/package.sh)
bash tests/linux/package_check.sh "$tarball"

# ThreadSanitizer: the suites whose code crosses threads (HTTP service,
# reply hand-over, game loop and host, and the relay's process tests, which
# run this preset's quiplark-relay), as the tsan test preset's filter names
# them (CMakePresets.json).
step "Building preset tsan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
step "Testing preset tsan"
ctest --preset tsan

step "Fuzzing (smoke runs)"
bash tools/fuzz/run.sh "${QUIPLARK_FUZZ_SECONDS:-60}"

step "Windows module under wine"
bash tools/windows/build-and-test.sh

step "All tests passed"
