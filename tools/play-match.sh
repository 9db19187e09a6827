#!/usr/bin/env bash
# The main job: builds Quiplark and the stand-in host, plays a match (a match
# script, or a recorded match: the game's .replay file) against a completion
# server and prints the match's transcript.
#
#   tools/play-match.sh [--server http://HOST:PORT] [--speed F] [MATCH.json | FILE.replay]
#   tools/play-match.sh --upstream URL [--model NAME] [--api-key-env VAR] [--temperature-scale F]
#                       [--speed F] [MATCH.json | FILE.replay]
#
# --upstream URL plays through quiplark-relay, started on a free port in front
# of that OpenAI-compatible server (Ollama, LM Studio, llama.cpp's server, a
# hosted service) with the other three flags, which are the relay's own; the
# temperature scale is 0.02 unless given (the plugin's 1 to 100 onto 0.02 to
# 2, which such servers take). The relay is stopped afterwards.
#
# --speed F plays the match F times faster (recorded matches last five to ten
# minutes); the transcript's times stay the match's own.
#
# Standard output holds only the transcript: a heading, each match event and
# typed line at its match time with the chat lines it drew indented under it,
# and a closing summary. Progress goes to standard error, one line per step
# (the whole log of a step that fails).
#
# The server: --upstream through the relay, else --server, else
# $QUIPLARK_SERVER, else 127.0.0.1:5001; when nothing listens there, the
# bundled local model server is started for the run and stopped afterwards.
# QUIPLARK_PREBUILT=DIR skips installing and building and runs the
# quiplark-host, Quiplark.so and quiplark-relay already built in DIR.
set -euo pipefail

usage() {
    echo "usage: play-match.sh [--server http://HOST:PORT] [--speed F] [MATCH.json | FILE.replay]" >&2
    echo "       play-match.sh --upstream URL [--model NAME] [--api-key-env VAR] [--temperature-scale F]" \
         "[--speed F] [MATCH.json | FILE.replay]" >&2
    exit 2
}
refuse() {
    echo "play-match.sh: $*" >&2
    usage
}

root=$(cd "$(dirname "$0")/.." && pwd)
server=${QUIPLARK_SERVER:-}
given_server=""
match=""
speed=""
upstream=""
relay_flags=()
while [ $# -gt 0 ]; do
    case $1 in
        --server) [ $# -ge 2 ] || usage; server=$2; given_server=$2; shift 2 ;;
        --server=*) server=${1#--server=}; given_server=$server; shift ;;
        --upstream) [ $# -ge 2 ] || usage; upstream=$2; shift 2 ;;
        --upstream=*) upstream=${1#--upstream=}; shift ;;
        --model|--api-key-env|--temperature-scale) [ $# -ge 2 ] || usage; relay_flags+=("$1" "$2"); shift 2 ;;
        --model=*|--api-key-env=*|--temperature-scale=*) relay_flags+=("${1%%=*}" "${1#*=}"); shift ;;
        --speed) [ $# -ge 2 ] || usage; speed=$2; shift 2 ;;
        --speed=*) speed=${1#--speed=}; shift ;;
        -h|--help) usage ;;
        -*) echo "play-match.sh: unknown option $1" >&2; usage ;;
        *) [ -z "$match" ] || usage; match=$1; shift ;;
    esac
done
if [ -n "$upstream" ]; then
    [ -z "$given_server" ] || refuse "--server and --upstream: one server, not both"
    [[ " ${relay_flags[*]} " == *" --temperature-scale "* ]] || relay_flags+=(--temperature-scale 0.02)
elif [ ${#relay_flags[@]} -gt 0 ]; then
    refuse "${relay_flags[0]} goes with --upstream URL"
fi
match=${match:-$root/tools/matches/demo.json}
if [ ! -r "$match" ]; then
    echo "play-match.sh: cannot read the match file $match" >&2
    exit 2
fi
match=$(realpath "$match")
# The heading's word for it. The host tells the two apart by content the same
# way (a NUL in the first four bytes: a recorded match's header size).
kind="script"
[ "$(head -c 4 "$match" | tr -d '\0' | wc -c)" -lt 4 ] && [ -s "$match" ] && kind="recorded match"
# The build presets are read from the working directory.
cd "$root"

work=$(mktemp -d)
started_pid=""
relay_pid=""
finish() {
    if [ -n "$started_pid" ]; then
        bash "$root/tools/model-server/stop.sh" "$started_pid" >/dev/null 2>&1 || true
    fi
    if [ -n "$relay_pid" ]; then
        kill "$relay_pid" 2>/dev/null || true
        wait "$relay_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

# step TEXT COMMAND...: runs COMMAND with its output kept aside; one progress
# line when it succeeds, its whole output when it fails.
step() {
    local text=$1
    shift
    printf 'play-match: %s... ' "$text" >&2
    if "$@" >"$work/step.log" 2>&1; then
        echo "done" >&2
    else
        local status=$?
        echo "failed (status $status):" >&2
        cat "$work/step.log" >&2
        exit "$status"
    fi
}

build_host() {
    cmake --preset default
    cmake --build --preset default --target quiplark-host Quiplark quiplark-relay
}

if [ -n "${QUIPLARK_PREBUILT:-}" ]; then
    build=$(realpath "$QUIPLARK_PREBUILT")
else
    build=$root/build/default
    step "installing the Debian packages" bash "$root/tools/install-deps.sh"
    step "building the plugin and the host" build_host
fi

answers() {
    curl -s -o /dev/null --max-time 2 "$1/health" || curl -s -o /dev/null --max-time 2 -X POST "$1/v1/chat/completions"
}

start_model_server() {
    bash "$root/tools/model-server/install.sh"
    bash "$root/tools/model-server/start.sh" 5001 >"$work/model.pid"
}

# The relay on a free port in front of the upstream; sets $relay_url, which
# the host is given. A relay that refuses its flags or cannot start (within
# 30 s) ends the run with its own message and status.
start_relay() {
    : >"$work/relay.out"
    "$build/quiplark-relay" --port 0 --upstream "$upstream" "${relay_flags[@]}" \
        </dev/null >"$work/relay.out" 2>"$work/relay.err" &
    relay_pid=$!
    relay_url=""
    for _ in $(seq 300); do
        relay_url=$(sed -n 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p' "$work/relay.out")
        [ -n "$relay_url" ] && return 0
        kill -0 "$relay_pid" 2>/dev/null || break
        sleep 0.1
    done
    local status=0
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" || status=$?
    relay_pid=""
    cat "$work/relay.err" >&2
    echo "play-match: quiplark-relay did not start (status $status)" >&2
    exit $((status == 0 ? 1 : status))
}

host_args=(--config "$build/demo-host.cfg" --match "$match")
[ -z "$speed" ] || host_args+=(--speed "$speed")
bundled=""
if [ -n "$upstream" ]; then
    start_relay
    host_args+=(--server "$relay_url")
    server=$upstream
    bundled=" through quiplark-relay"
    for ((i = 0; i < ${#relay_flags[@]}; i += 2)); do
        [ "${relay_flags[i]}" != --model ] || bundled+=", model ${relay_flags[i + 1]}"
    done
    echo "play-match: playing through quiplark-relay ($relay_url) against $upstream" >&2
elif [ -n "$server" ]; then
    host_args+=(--server "$server")
    echo "play-match: playing against $server" >&2
else
    server=http://127.0.0.1:5001
    if answers "$server"; then
        echo "play-match: using the completion server already listening on $server" >&2
    else
        step "starting the bundled model server on $server" start_model_server
        started_pid=$(cat "$work/model.pid")
        bundled=" (the bundled local model)"
        echo "play-match: the bundled model is a tiny one trained here on our own lines for the demo and the" \
             "tests; it does not follow another system prompt or hold a real conversation. For a real model, run:" \
             "bash tools/play-match.sh --upstream URL --model NAME (or --server http://HOST:PORT)" >&2
    fi
fi

# The match's own configuration, so the player's saved settings stay untouched.
rm -f "$build/demo-host.cfg"

# The host's lines become the transcript as they come: "[match] TIME TEXT"
# starts an entry, "[chat] SENDER: TEXT" goes under the entry before it, and
# "[console]" lines (the plugin's log) are left out.
transcribe() {
    local line events=0
    while IFS= read -r line; do
        case $line in
            "[match] "*)
                if [ "$events" -eq 0 ] && [[ $line == *" match starts: "* ]]; then
                    echo "Quiplark: ${line#* match starts: }, $kind $(basename "$match"), server $server$bundled"
                    echo
                fi
                events=$((events + 1))
                echo "${line#\[match\] }"
                ;;
            "[chat] "*) echo "       ${line#\[chat\] }" ;;
        esac
    done
    echo "$events" >"$work/events"
}

status=0
"$build/quiplark-host" "${host_args[@]}" </dev/null 2>"$work/host.err" | transcribe || status=$?
grep -v '^http: [0-9]* request' "$work/host.err" >&2 || true
if [ -n "$relay_pid" ]; then
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    relay_pid=""
    cat "$work/relay.err" >&2
fi
if [ "$status" -ne 0 ]; then
    echo "play-match: quiplark-host failed (status $status)" >&2
    exit "$status"
fi

# The summary, from the host's HTTP figures line:
# "http: N requests, N answered, N failed[, N dropped], answer time median X ms, max Y ms".
figures=$(grep -m 1 '^http: [0-9]* request' "$work/host.err" || true)
number_before() { sed -n "s/.* \([0-9][0-9]*\) $1.*/\1/p" <<<"$figures"; }
requests=$(sed -n 's/^http: \([0-9]*\) request.*/\1/p' <<<"$figures")
failed=$(number_before failed)
dropped=$(number_before dropped)
failed=$((${failed:-0} + ${dropped:-0}))
median=$(sed -n 's/.*median \([0-9]*\) ms.*/\1/p' <<<"$figures")
longest=$(sed -n 's/.*max \([0-9]*\) ms.*/\1/p' <<<"$figures")
summary="$(cat "$work/events") events, ${requests:-0} replies ($failed failed)"
if [ -n "$median" ]; then
    summary+=", reply time median $median ms, max $longest ms"
else
    summary+=", no reply to time"
fi
echo
echo "$summary"
