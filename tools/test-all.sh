#!/usr/bin/env bash
# Every test: installs what is missing, builds each preset and runs its tests,
# then the model server's own tests and the optional suites that exist.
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

for preset in default asan; do
    step "Building preset $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    step "Testing preset $preset"
    ctest --preset "$preset" -j "$jobs"
done

# ThreadSanitizer: the suites whose code crosses threads (HTTP service,
# reply hand-over, game loop and host).
tsan_targets=(http_tests conversation_tests host_tests)
step "Building preset tsan (${tsan_targets[*]})"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target "${tsan_targets[@]}"
step "Testing preset tsan"
for target in "${tsan_targets[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "build/tsan/tests/${target%_tests}/$target"
done

if [ -f tools/fuzz/run.sh ]; then
    step "Fuzzing (smoke runs)"
    bash tools/fuzz/run.sh "${QUIPLARK_FUZZ_SECONDS:-60}"
fi

if [ -f tools/windows/build-and-test.sh ]; then
    step "Windows module under wine"
    bash tools/windows/build-and-test.sh
fi

step "All tests passed"
