#!/usr/bin/env bash
# Fuzz smoke runs: builds the fuzz targets (clang 14, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each one for a bounded time,
# starting from its seed corpus. Prints the executions per target; exits
# non-zero when a target crashes or a property fails.
#
#   tools/fuzz/run.sh [SECONDS]      each target for SECONDS (default 60)
#
# QUIPLARK_FUZZ_BUILD sets the build folder (default build/fuzz); the corpus
# grown by a run stays there, in corpus/TARGET, for the next run. A crash
# leaves its input as crash-* in that folder's artifacts/.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${QUIPLARK_FUZZ_BUILD:-$root/build/fuzz}
targets=(reply_handler_fuzz history_request_fuzz reply_text_fuzz config_file_fuzz match_script_fuzz command_line_fuzz
         relay_request_fuzz)

if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: tools/fuzz/run.sh [SECONDS]" >&2
    exit 2
fi

cmake -S "$root/fuzz" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" --target "${targets[@]}"

mkdir -p "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
summary=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    log="$build/$target.log"
    mkdir -p "$corpus"
    echo "==== $target: ${seconds}s"
    status=0
    # New inputs go to the first folder; the seeds in the repository stay as they are.
    "$build/$target" "$corpus" "$root/fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -dict="$root/fuzz/json.dict" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1 || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        echo "$target FAILED (exit status $status); the end of its log, $log:"
        tail -n 40 "$log"
    fi
    line="$target: ${executions:-?} executions (${rate:-?}/s), ${coverage:-cov: ?}, corpus $(ls "$corpus" | wc -l) files"
    summary+=("$line")
    echo "$line"
done

echo "==== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "crashed: ${failed[*]} (inputs in $build/artifacts)" >&2
    exit 1
fi
