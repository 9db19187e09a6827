#!/usr/bin/env bash
# quiplark-relay.exe under wine: it relays the plugin's request to the relay
# tests' upstream (tests/upstream/, run on Linux), with a key and a scale
# that the upstream checks on its side: the upstream answers only the right
# key, refuses a temperature above 2 and records what it got; with
# --log-requests its window shows the reply.
#
#   tests/windows/relay_check.sh
#
# Environment:
#   QUIPLARK_WINDOWS_BUILD  the windows preset's build folder (default build/windows)
#   QUIPLARK_TEST_UPSTREAM  the Linux relay-test-upstream program
#                           (default build/default/tests/upstream/relay-test-upstream)
# Uses the wine prefix tests/windows/run.sh makes ($QUIPLARK_WINDOWS_BUILD/wine-prefix), made first when missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${QUIPLARK_WINDOWS_BUILD:-$root/build/windows}" && pwd)
. "$root/tests/windows/wine.sh"
. "$root/tests/upstream/upstream.sh"
# A prefix still being made when the relay starts may refuse its first
# connections (WinHTTP error 12029): made first, when missing.
make_wine_prefix

key="sk-wine-relay-$RANDOM$RANDOM"
work=$(mktemp -d)
relay_pid=
cleanup() {
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
    [ -n "$upstream_pid" ] && kill "$upstream_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "relay_check: $*" >&2
    echo "--- relay's standard error:" >&2
    cat "$work/relay.err" >&2 || true
    exit 1
}

start_upstream "$work" "$key" || fail "the upstream did not start"

QUIPLARK_WINE_RELAY_KEY="$key" "$wine" "$build/quiplark-relay.exe" --port 0 --upstream "$upstream/v1" \
    --model llama3.2 --api-key-env QUIPLARK_WINE_RELAY_KEY --temperature-scale 0.02 --log-requests >"$work/relay.out" 2>"$work/relay.err" 8>&- &
relay_pid=$!
for _ in $(seq 300); do grep -q '^listening on ' "$work/relay.out" 2>/dev/null && break; sleep 0.1; done
relay=$(sed -n 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$work/relay.out" | tr -d '\r')
[ -n "$relay" ] || fail "quiplark-relay.exe did not say it listens"

# The plugin's body: model "code-llama", integer temperature, no key.
body='{
  "max_tokens": 100,
  "messages": [
    {
      "content": "Your human opponent scored a goal!",
      "role": "user"
    }
  ],
  "model": "code-llama",
  "seed": -1,
  "temperature": 50
}'
answer=$(curl -s -w '\n%{http_code}' -H 'Content-Type: application/json' --data-binary "$body" "$relay/v1/chat/completions")
status=$(tail -n 1 <<<"$answer")
[ "$status" = 200 ] || fail "status $status: $answer"
grep -q 'Nice shot, Ada!' <<<"$answer" || fail "not the upstream's reply: $answer"
for _ in $(seq 50); do grep -q '^quiplark-relay: replied ' "$work/relay.err" && break; sleep 0.1; done
grep -q '^quiplark-relay: replied "Nice shot, Ada!"'$'\r''\?$' "$work/relay.err" || fail "no reply line"

# Nesting on a Windows thread's 1 MiB stack: at the relay's bound a body is rewritten and sent, past it
# (60,000 deep once ended the relay in the rewrite's copy) it is refused with a 400, and the relay serves on.
nested() { printf '{"messages": [{"role": "user", "content": "Hi"}], "temperature": 50, "extra": %s1%s}' \
    "$(printf "%${1}s" '' | tr ' ' '[')" "$(printf "%${1}s" '' | tr ' ' ']')"; }
for levels in 255 60000; do
    nested "$levels" >"$work/nested.json"
    status=$(curl -s -o "$work/nested.out" -w '%{http_code}' -H 'Content-Type: application/json' \
        --data-binary "@$work/nested.json" "$relay/v1/chat/completions")
    wanted=$([ "$levels" = 255 ] && echo 200 || echo 400)
    [ "$status" = "$wanted" ] || fail "a body $levels deep: status $status, not $wanted: $(head -c 300 "$work/nested.out")"
done
grep -q 'deeper than 256 levels' "$work/nested.out" || fail "the refusal does not name the bound: $(cat "$work/nested.out")"

stop_upstream || fail "the upstream ended with status $?"
got=$(grep '^POST /v1/chat/completions ' "$work/upstream.out" | head -n 1)
grep -q "Bearer $key " <<<"$got" || fail "the upstream did not get the key"
grep -q '"model":"llama3.2"' <<<"$got" || fail "the model was not renamed: $got"
grep -q '"temperature":1[,}]' <<<"$got" || fail "the temperature was not scaled to 1: $got"
if grep -q "$key" "$work/relay.out" "$work/relay.err" || grep -q "$key" <<<"$answer"; then fail "the key leaked"; fi
echo "relay_check: quiplark-relay.exe relayed the plugin's request with the key, the model and the scale, showed the reply, and bounded a deep body"
