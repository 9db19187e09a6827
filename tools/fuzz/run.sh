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
         relay_request_fuzz relay_face_fuzz relay_options_fuzz relay_answer_fuzz
         recorded_match_fuzz)
# The recorded matches whose headers seed recorded_match_fuzz.
replays=${QUIPLARK_REPLAYS:-$root/../shared/replays}

if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: tools/fuzz/run.sh [SECONDS]" >&2
    exit 2
fi

cmake -S "$root/fuzz" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" --target "${targets[@]}"

# recorded_match_fuzz's seeds, made here and never committed: each real file's
# header section (size, checksum, data) cut short at several points, the whole
# header first. Missing files only leave the target without seeds.
make_replay_seeds() {
    local seeds=$build/seeds/recorded_match_fuzz file size cut
    rm -rf "$seeds"
    mkdir -p "$seeds"
    for file in "$replays"/*.replay; do
        [ -r "$file" ] || continue
        size=$(od -An -tu4 -N4 "$file" | tr -d ' ')
        for cut in $((size + 8)) $((size / 2)) 600 100; do
            head -c "$cut" "$file" >"$seeds/$(basename "$file" .replay)-$cut"
        done
    done
    [ -n "$(ls "$seeds")" ] || echo "recorded_match_fuzz: no recorded matches in $replays to seed from" >&2
}
make_replay_seeds

# relay_request_fuzz's deep seeds, made here as they are large: bodies nested
# just within the relay's bound (256), just past it, 2,000 deep and, for an
# array in a field, 60,000 deep (120 KB, the depth that once ended the relay),
# in the arrays and objects of a field, of a message's content and of the
# body, and brackets inside strings, which do not count. The first byte picks
# the flags (0: none, 3: --model and --temperature-scale, 35: those and a
# persona).
make_relay_seeds() {
    local seeds=$build/seeds/relay_request_fuzz depth flags
    local message='"messages": [{"role": "user", "content": "Hi"}]'
    rm -rf "$seeds"
    mkdir -p "$seeds"
    repeat() { printf "%${2}s" '' | sed "s/ /$1/g"; }
    printf '\003{%s, "extra": %s1%s}' "$message" "$(repeat '[' 59999)" "$(repeat ']' 59999)" >"$seeds/array-60000-3"
    for depth in 256 257 2000; do
        for flags in '\000' '\003' '\043'; do
            printf "$flags{$message, \"extra\": %s1%s}" "$(repeat '[' "$((depth - 1))")" "$(repeat ']' "$((depth - 1))")" \
                >"$seeds/array-$depth-$(printf "$flags" | od -An -tu1 | tr -d ' ')"
            printf "$flags{$message, \"extra\": %s1%s}" "$(repeat '{"a":' "$((depth - 1))")" "$(repeat '}' "$((depth - 1))")" \
                >"$seeds/object-$depth-$(printf "$flags" | od -An -tu1 | tr -d ' ')"
        done
        printf '\003{"messages": [{"role": "user", "content": %s"text"%s}]}' "$(repeat '[' "$((depth - 3))")" \
            "$(repeat ']' "$((depth - 3))")" >"$seeds/content-$depth"
        printf '\000%s{"messages": []}%s' "$(repeat '[' "$((depth - 1))")" "$(repeat ']' "$((depth - 1))")" >"$seeds/body-$depth"
        printf '\003{"messages": [{"role": "user", "content": "\\\"%s"}]}' "$(repeat '[' "$depth")" >"$seeds/string-$depth"
    done
}
make_relay_seeds

# What each target reads: its seed folders, its dictionary and the longest input.
seeds_of() {
    case $1 in
        recorded_match_fuzz) echo "$build/seeds/recorded_match_fuzz" ;;
        relay_request_fuzz) echo "$root/fuzz/corpus/$1 $build/seeds/relay_request_fuzz" ;;
        *) echo "$root/fuzz/corpus/$1" ;;
    esac
}
options_of() {
    case $1 in
        recorded_match_fuzz) echo "-dict=$root/fuzz/replay.dict -max_len=16384" ;;
        # Deep enough to reach past the nesting bound many times over (a 120 KB body nests 60,000 deep).
        relay_request_fuzz) echo "-dict=$root/fuzz/json.dict -max_len=131072" ;;
        relay_face_fuzz) echo "-dict=$root/fuzz/http.dict -max_len=8192" ;;
        relay_options_fuzz) echo "-dict=$root/fuzz/relay_options.dict -max_len=1024" ;;
        *) echo "-dict=$root/fuzz/json.dict -max_len=4096" ;;
    esac
}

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
    # New inputs go to the first folder; the seeds stay as they are.
    # shellcheck disable=SC2046 # the seed folders and options are words
    "$build/$target" "$corpus" $(seeds_of "$target") \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 $(options_of "$target") -print_final_stats=1 \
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
