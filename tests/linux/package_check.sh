#!/usr/bin/env bash
# The Linux players' package as a player gets it: the tarball copied into a
# fresh temporary folder and unpacked there, its files checked (the list, run
# paths of $ORIGIN or none, no mention of the build tree, every library
# found), then its relay and its host run from there: the host plays the demo
# match through the packaged relay against the relay tests' upstream
# (tests/upstream/, started from the build), with a key, a model name and a
# scale that the upstream sees. The relay and the host run with the build
# tree out of reach: a working folder and a home outside it, an environment
# without paths into it, the dynamic loader's record of every file it opened,
# and, where a mount namespace can be made (root), the build tree covered by
# an empty folder.
#
#   tests/linux/package_check.sh TARBALL
#
# Environment:
#   QUIPLARK_TEST_UPSTREAM  the relay-test-upstream program
#                           (default build/default/tests/upstream/relay-test-upstream)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: tests/linux/package_check.sh TARBALL" >&2; exit 2; }
tarball=$(realpath "$1")
. "$root/tests/upstream/upstream.sh"

key="sk-linux-package-$RANDOM$RANDOM"
work=$(mktemp -d)
cleanup() {
    [ -n "$upstream_pid" ] && kill "$upstream_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "package_check: $*" >&2
    for log in relay.err host.err; do
        [ -s "$work/$log" ] && { echo "--- $log:" >&2; cat "$work/$log" >&2; }
    done
    exit 1
}

# Unpacked as a player does, away from the checkout.
cp "$tarball" "$work/"
(cd "$work" && tar xzf "$(basename "$tarball")") || fail "cannot unpack $tarball"
folder="$work/$(basename "$tarball" .tar.gz)"
[ -d "$folder" ] || fail "the tarball holds no folder $(basename "$folder"): $(ls "$work")"

expected="Quiplark.so README.txt demo-match.json libpluginsdk.so quiplark-host quiplark-relay start-playground.sh start-relay.sh "
[ "$(LC_ALL=C ls "$folder" | tr '\n' ' ')" = "$expected" ] || fail "the package holds: $(ls -l "$folder")"
for program in quiplark-host quiplark-relay start-relay.sh start-playground.sh; do
    [ -x "$folder/$program" ] || fail "$program is not executable"
done
grep -q "quiplark-relay --upstream" "$folder/README.txt" || fail "README.txt does not say how to start the relay"
if grep -rlF "$root" "$folder" >/dev/null; then fail "files name the build tree: $(grep -rlF "$root" "$folder")"; fi
for binary in quiplark-host quiplark-relay Quiplark.so libpluginsdk.so; do
    paths=$(readelf -d "$folder/$binary" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || fail "$binary looks for libraries in $paths"
    missing=$(cd "$folder" && ldd "./$binary" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$binary needs libraries that are not there: $missing"
done

start_upstream "$work" "$key" || fail "the upstream did not start"

# The build tree covered by an empty folder, where a mount namespace can be made.
hidden=no
namespace=()
if unshare --mount true 2>/dev/null; then
    hidden=yes
    namespace=(unshare --mount)
fi
mkdir -p "$work/home"

# Runs in the unpacked folder, with nothing of the checkout in reach: the relay
# on a free port in the background, the host playing the demo through it (four
# times faster), then the relay stopped. Each program's dynamic loader writes
# what it searched and opened to $work/loaded.PROGRAM.PID.
run_from_package() {
    cd "$folder"
    if [ "$hidden" = yes ]; then mount -t tmpfs -o size=1m,mode=0555 quiplark-hidden "$root" || return 1; fi
    : >"$work/relay.out"
    PACKAGE_KEY="$key" LD_DEBUG=libs,files LD_DEBUG_OUTPUT="$work/loaded.relay" \
        ./quiplark-relay --port 0 --upstream "$upstream/v1" --model llama3.2 --api-key-env PACKAGE_KEY \
        --temperature-scale 0.02 --log-file "$work/relay.log" >"$work/relay.out" 2>"$work/relay.err" &
    local relay_pid=$! relay=
    for _ in $(seq 100); do
        relay=$(sed -n 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p' "$work/relay.out")
        [ -n "$relay" ] && break
        sleep 0.1
    done
    [ -n "$relay" ] || { kill "$relay_pid" 2>/dev/null; echo "the packaged relay did not say it listens" >"$work/host.out"; return 1; }
    local status=0
    LD_DEBUG=libs,files LD_DEBUG_OUTPUT="$work/loaded.host" timeout 120 ./quiplark-host --server "$relay" \
        --match demo-match.json --speed 4 </dev/null >"$work/host.out" 2>"$work/host.err" || status=$?
    kill "$relay_pid" 2>/dev/null
    wait "$relay_pid" 2>/dev/null || true
    return $status
}
status=0
(
    cd /
    exec 8>&-
    exec env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 \
        folder="$folder" work="$work" root="$root" hidden="$hidden" upstream="$upstream" key="$key" \
        "${namespace[@]}" bash -c "$(declare -f run_from_package); run_from_package"
) || status=$?
[ $status -eq 0 ] || fail "the packaged host exited with $status: $(cat "$work/host.out")"

# What the host printed: the demo played to its end with the upstream's
# replies, none failed, and the settings saved in the player's home.
grep -qxF '[chat] Zephyr: Nice shot, Ada!' "$work/host.out" || fail "no reply in the chat box: $(cat "$work/host.out")"
grep -q '^\[match\] 0:21\.5 Ada types: SendMe gg$' "$work/host.out" || fail "the match did not play to its end"
figures=$(grep '^http: ' "$work/host.err" | tail -n 1)
grep -q ' 0 failed' <<<"$figures" || fail "requests failed: $figures"
[ -f "$work/home/.config/quiplark/host.cfg" ] || fail "the settings were not saved in the home given"
# What README.txt tells the player about them, where they were just found.
grep -qF "~/.config/quiplark/host.cfg" "$folder/README.txt" || fail "README.txt does not say where the settings are saved"
grep -qF "rm -r ~/.config/quiplark" "$folder/README.txt" || fail "README.txt does not say how to remove the saved settings"

# start-relay.sh as it comes, but for the key's variable: its --check finds
# the upstream by itself (the default ports moved to the upstream's, never a
# real server's in a test), and its own lines are in quiplark-relay.log too.
sed -i 's/^KEY_VARIABLE=$/KEY_VARIABLE=PACKAGE_KEY/' "$folder/start-relay.sh"
for line in UPSTREAM MODEL TEMPERATURE_SCALE TIMEOUT; do
    grep -qx "$line=" "$folder/start-relay.sh" || fail "start-relay.sh has no empty $line line"
done
PACKAGE_KEY="$key" QUIPLARK_RELAY_DISCOVERY_PORTS=${upstream##*:} "$folder/start-relay.sh" --check </dev/null >"$work/starter.out" 2>&1 8>&- ||
    fail "start-relay.sh --check with no server named did not find the upstream: $(cat "$work/starter.out")"
grep -qF "found Ollama at $upstream" "$work/starter.out" && grep -q '^ready: ' "$work/starter.out" ||
    fail "start-relay.sh --check did not say what it found: $(cat "$work/starter.out")"
grep -q '^Checking the setup for the model server it finds on this computer' "$folder/quiplark-relay.log" &&
    grep -qF "found Ollama at $upstream" "$folder/quiplark-relay.log" ||
    fail "quiplark-relay.log lacks the starter's or the relay's lines: $(cat "$folder/quiplark-relay.log")"

# What the upstream got: each of the host's requests, with the key, the model
# renamed and the temperature scaled (the plugin sends whole numbers 1 to 100).
stop_upstream || fail "the upstream ended with status $?"
# The starter's --check sent one of its own.
got=$(grep '^POST /v1/chat/completions ' "$work/upstream.out" | grep -vF 'Say hello to your opponent.' || true)
sent=$(sed -n 's/^http: \([0-9]*\) request.*/\1/p' <<<"$figures")
[ "$(grep -c . <<<"$got")" = "$sent" ] || fail "the host sent $sent requests, the upstream got: $got"
[ "$(grep -cF "Bearer $key " <<<"$got")" = "$sent" ] || fail "not every request carried the key"
[ "$(grep -cF '"model":"llama3.2"' <<<"$got")" = "$sent" ] || fail "the model was not renamed: $got"
if grep -Eq '"temperature":([3-9]|[1-9][0-9])' <<<"$got"; then fail "a temperature was not scaled: $got"; fi
if grep -qF "$key" "$work/relay.out" "$work/relay.err" "$work/relay.log" "$work/host.out" "$work/host.err"; then fail "the key leaked"; fi
# The --log-file README.txt tells of holds what the relay printed.
[ "$(cat "$work/relay.log")" = "$(cat "$work/relay.out" "$work/relay.err")" ] ||
    fail "the relay's --log-file does not hold its lines: $(cat "$work/relay.log")"
grep -qF -- "--log-file quiplark-relay.log" "$folder/README.txt" || fail "README.txt does not tell the relay's --log-file"

# The loaders searched and opened files in the package and the system only,
# the packaged module among them.
ls "$work"/loaded.relay.* "$work"/loaded.host.* >/dev/null 2>&1 || fail "the loaders left no record"
grep -qF "calling init: $folder/Quiplark.so" "$work"/loaded.host.* || fail "the host did not load the packaged module"
grep -qF "calling init: $folder/libpluginsdk.so" "$work"/loaded.host.* || fail "the host did not load the packaged library"
if grep -hF "$root" "$work"/loaded.*; then fail "the programs looked into the build tree (the lines above)"; fi

echo "package_check: the unpacked relay and host played the demo through the test upstream" \
     "($sent requests; build tree hidden: $hidden)"
