#!/usr/bin/env bash
# The Windows build's checks that lie outside any test program (GoogleTest
# covers the rest, under CTest): Quiplark.dll as an image (machine, version
# resource) read with pefile; quiplark-host.exe under wine as a process,
# loading the DLL and answering through the completion test server on
# 127.0.0.1; its window under Xvfb; and the players' package, its host and
# its relay (started by its start-relay.bat).
#
#   tests/windows/run.sh [CASE...]
#
# Cases: prefix image host-load-line host-registrations host-send-message
# gui package stop. With none, runs them all, prefix first and stop last.
#
# Environment:
#   QUIPLARK_WINDOWS_BUILD  the windows preset's build folder (default build/windows)
#   QUIPLARK_TEST_SERVER    the Linux completion-test-server program
#                           (default build/default/tests/server/completion-test-server)
#   QUIPLARK_TEST_UPSTREAM  the Linux relay-test-upstream program, for the package's relay
#                           (default build/default/tests/upstream/relay-test-upstream)
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${QUIPLARK_WINDOWS_BUILD:-$root/build/windows}" && pwd) || exit 2
server=${QUIPLARK_TEST_SERVER:-$root/build/default/tests/server/completion-test-server}
. "$root/tests/windows/wine.sh"
. "$root/tests/upstream/upstream.sh"

work=$(mktemp -d "$build/windows-checks.XXXXXX")
server_pid=
cleanup() {
    stop_server
    [ -n "$upstream_pid" ] && kill "$upstream_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "    $*" >&2
    return 1
}

# Runs a Windows program; its output, without carriage returns, in $work/out.
run_windows() {
    local status
    timeout 180 "$wine" "$@" >"$work/out.raw" 2>"$work/err"
    status=$?
    tr -d '\r' <"$work/out.raw" >"$work/out"
    return $status
}

start_server() {
    [ -x "$server" ] || { fail "no completion test server at $server (build the default preset first)"; return 1; }
    : >"$work/requests.log"
    "$server" --ignore-stdin --log "$work/requests.log" "$@" >"$work/server.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 200); do
        grep -q '^listening on ' "$work/server.out" && break
        sleep 0.05
    done
    server_port=$(awk '/^listening on /{print $3}' "$work/server.out")
    [ -n "$server_port" ] || { fail "the completion test server did not start: $(cat "$work/server.out")"; return 1; }
}

stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
        server_pid=
    fi
    return 0
}

case_prefix() {
    make_wine_prefix || fail "no wine prefix in $WINEPREFIX"
}

case_stop() {
    "$wineserver" -k 2>/dev/null
    return 0
}

case_image() {
    /usr/bin/python3 "$root/tests/windows/check_pe.py" "$build/Quiplark.dll"
}

case_host_load_line() {
    (cd "$build" && run_windows ./quiplark-host.exe --no-config </dev/null)
    local status=$?
    [ $status -eq 0 ] || { fail "quiplark-host.exe exited with $status: $(cat "$work/out" "$work/err")"; return 1; }
    local pattern='^\[console\] Quiplark debug mode enabled \[onLoad \(plugin/Quiplark\.cpp:[0-9]+\)\]$'
    head -n 1 "$work/out" | grep -Eq "$pattern" || fail "first line is not the load line: $(head -n 1 "$work/out")"
}

# The names listed under a heading of `help`, up to the next heading (each
# line's first word, before its description or value).
help_section() {
    awk -v heading="$1" '
        index($0, "[console] " heading) == 1 { inside = 1; next }
        inside && /^\[console\] [^ ]/ { inside = 0 }
        inside { sub(/^\[console\] +/, ""); sub(/[ :].*/, ""); print }' "$work/out" | tr '\n' ' '
}

case_host_registrations() {
    (cd "$build" && echo help | run_windows ./quiplark-host.exe --no-config)
    [ $? -eq 0 ] || { fail "quiplark-host.exe failed: $(cat "$work/err")"; return 1; }
    local commands variables
    commands=$(help_section "Plugin commands:")
    variables=$(help_section "Variables")
    [ "$commands" = "MakeRequest SendAI SendMe SendMessage TestCommand " ] || fail "plugin commands: $commands" || return 1
    [ "$variables" = "message_json_string seed system_prompt temperature " ] || fail "variables: $variables"
}

case_host_send_message() {
    local reply="Well played, human."
    start_server --reply "$reply" || return 1
    (cd "$build" && printf 'match_start\nSendMessage hello there\n' |
        run_windows ./quiplark-host.exe --server "http://127.0.0.1:$server_port" --no-config)
    local status=$?
    stop_server
    [ $status -eq 0 ] || { fail "quiplark-host.exe exited with $status: $(cat "$work/out" "$work/err")"; return 1; }
    grep -qxF "[chat] Bot: $reply" "$work/out" || { fail "no reply in the chat box: $(cat "$work/out")"; return 1; }
    [ "$(grep -c '"max_tokens"' "$work/requests.log")" = 1 ] || { fail "the server did not get exactly one request"; return 1; }
    grep -qF '"content": "Your opponent said:  hello there"' "$work/requests.log" ||
        fail "the request does not carry the message: $(cat "$work/requests.log")"
}

# The window, on a virtual screen larger than the window so it keeps its
# size: a short match played into it, then a screenshot. Checks the picture
# and the [match] and [chat] lines. The wine processes that drew on the
# screen are stopped before it goes.
case_gui() {
    command -v xvfb-run >/dev/null || { fail "xvfb-run is missing (packages xvfb and xauth)"; return 1; }
    local reply="Nice save." picture="$work/window.png"
    cat >"$work/match.json" <<'JSON'
{
  "players": { "human": "Ada", "bot": "Zephyr" },
  "entries": [
    { "at_ms": 200, "event": "ticker", "name": "Save", "receiver": "human" },
    { "at_ms": 900, "type": "SendMessage gg" }
  ]
}
JSON
    start_server --reply "$reply" || return 1
    # The prefix's wine processes started without a display: stopped first,
    # so the window's desktop opens on the virtual screen.
    (cd "$build" && timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
        "$4" -k; "$4" -w
        "$0" ./quiplark-host.exe --no-config --gui --screenshot "$1" --server "$2" --match "$3" </dev/null
        status=$?
        "$4" -k
        exit $status' "$wine" "$(windows_path "$picture")" "http://127.0.0.1:$server_port" \
        "$(windows_path "$work/match.json")" "$wineserver" >"$work/out.raw" 2>"$work/err")
    local status=$?
    stop_server
    tr -d '\r' <"$work/out.raw" >"$work/out"
    [ $status -eq 0 ] || { fail "quiplark-host.exe --gui exited with $status: $(cat "$work/out" "$work/err")"; return 1; }
    [ -f "$picture" ] || { fail "no screenshot was written"; return 1; }
    /usr/bin/python3 "$root/tests/windows/check_png.py" "$picture" 1280 800 || return 1
    local expected="[match] 0:00.0 match starts: Ada against Zephyr
[match] 0:00.2 save by Ada
[match] 0:00.9 Ada types: SendMessage gg"
    [ "$(grep '^\[match\]' "$work/out")" = "$expected" ] || { fail "[match] lines: $(grep '^\[match\]' "$work/out")"; return 1; }
    grep -qxF "[chat] Zephyr: $reply" "$work/out" || { fail "no reply in the chat box: $(cat "$work/out")"; return 1; }
    grep -qxF "[chat] Ada:  gg" "$work/out" || fail "the typed line is not in the chat box: $(cat "$work/out")"
}

# The players' package: made by tools/windows/package.sh, unpacked into a
# fresh folder and run there in a fresh wine prefix, so nothing of the build
# or of the checks' prefix can stand in for a file the zip lacks. In the
# prefix, the packaged quiplark-host.exe plays the demo against the
# completion test server; then start-relay.bat, edited as a player edits it
# for their server, starts the packaged quiplark-relay.exe in front of the
# relay tests' upstream, and the host plays the demo through it.
case_package() {
    unpack_package || return 1
    local reply="What a save." key="sk-package-relay-$RANDOM$RANDOM"
    start_server --reply "$reply" || return 1
    start_upstream "$work" "$key" || { stop_server; return 1; }
    local status
    (
        exec 8>&-
        export WINEPREFIX="$work/fresh-prefix"
        mkdir -p "$WINEPREFIX"
        timeout 300 "$wine" wineboot </dev/null >/dev/null 2>&1 || exit 90
        cd "$folder"
        packaged_host_plays "http://127.0.0.1:$server_port" && packaged_relay_starts "$key" &&
            packaged_host_plays "$relay_url" && packaged_check_fails "$key"
        status=$?
        "$wineserver" -k 2>/dev/null
        exit $status
    )
    status=$?
    stop_server
    stop_upstream
    rm -rf "$work/fresh-prefix"
    [ $status -ne 90 ] || { fail "wineboot failed in a fresh prefix"; return 1; }
    [ $status -eq 0 ] || return 1
    grep -qxF "[chat] Zephyr: $reply" "$work/out.server" || { fail "no reply in the chat box: $(cat "$work/out.server")"; return 1; }
    grep -qxF "[chat] Zephyr: Nice shot, Ada!" "$work/out.relay" ||
        { fail "no reply through the relay in the chat box: $(cat "$work/out.relay")"; return 1; }
    upstream_got_each_request "$key" && relay_log_beside_the_bat "$key"
}

# start-relay.bat --check with a model the upstream does not have: the
# check's own lines say what to mend, and the bat's list for a relay that
# stopped does not follow.
packaged_check_fails() {
    local status attempt
    for attempt in 1 2; do
        QUIPLARK_RELAY_DISCOVERY_PORTS=${upstream##*:} QUIPLARK_PACKAGE_KEY="$1" \
            "$wine" cmd /c "$(windows_path "$folder/start-relay.bat")" --check --model mistral </dev/null >"$work/check.raw" 2>&1
        status=$?
        tr -d '\r' <"$work/check.raw" >"$work/check.out"
        # The bat's first line is its own echo: with no output at all, wine ran no cmd (seen once, under load).
        [ -s "$work/check.out" ] && break
        echo "    wine's cmd printed nothing (status $status); once more" >&2
    done
    [ $status -eq 1 ] || { fail "start-relay.bat --check with an unknown model exited with $status: $(cat "$work/check.out")"; return 1; }
    grep -q '^not ready: mend what the lines above say' "$work/check.out" ||
        { fail "start-relay.bat --check did not say what to mend: $(cat "$work/check.out")"; return 1; }
    if grep -q 'What to try' "$work/check.out"; then
        fail "start-relay.bat printed its list for a stopped relay after a failed --check: $(cat "$work/check.out")"
        return 1
    fi
}

# The relay's lines are in quiplark-relay.log beside start-relay.bat, as
# README.txt says, without the key; the bat tells what an empty MODEL is.
relay_log_beside_the_bat() {
    local key=$1 log="$folder/quiplark-relay.log"
    [ -f "$log" ] || { fail "no quiplark-relay.log beside start-relay.bat: $(ls "$folder")"; return 1; }
    grep -q '^listening on http://127\.0\.0\.1:' "$log" && grep -q '^quiplark-relay: .* completion 200 in ' "$log" &&
        grep -q '^not ready: ' "$log" || { fail "quiplark-relay.log lacks the relay's lines: $(cat "$log")"; return 1; }
    grep -qF "quiplark-relay: no server named, so the relay asked this computer's usual ports: found Ollama at $upstream" "$log" &&
        grep -q '^Relaying the plugin.s requests to the model server it finds on this computer' "$log" ||
        { fail "quiplark-relay.log lacks what the relay found or the bat's own lines: $(cat "$log")"; return 1; }
    if grep -qF "$key" "$log"; then fail "the key leaked into quiplark-relay.log"; return 1; fi
    grep -qF 'quiplark-relay.log' "$folder/README.txt" || { fail "README.txt does not say where the relay's log is"; return 1; }
    if grep -qF 'the one it serves' "$folder/start-relay.bat"; then
        fail "start-relay.bat still says an empty MODEL is the one the server serves"
        return 1
    fi
}

# Makes the zip, unpacks it into $work/unpacked and checks its files; sets
# $folder, the unpacked folder.
unpack_package() {
    /bin/bash "$root/tools/windows/package.sh" "$build" "$work/dist" >"$work/package.out" 2>&1 ||
        { fail "package.sh failed: $(cat "$work/package.out")"; return 1; }
    local zip
    zip=$(tail -n 1 "$work/package.out")
    local expected="Quiplark.dll README.txt demo-match.json narrate-replay.bat pluginsdk.dll quiplark-host.exe quiplark-relay.exe start-playground.bat start-relay.bat "
    folder="$work/unpacked/$(basename "$zip" .zip)"
    /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unpacked" ||
        { fail "cannot unpack $zip"; return 1; }
    [ "$(LC_ALL=C ls "$folder" | tr '\n' ' ')" = "$expected" ] || { fail "the package holds: $(ls -R "$work/unpacked")"; return 1; }
    for text in README.txt start-relay.bat start-playground.bat narrate-replay.bat; do
        grep -q $'\r$' "$folder/$text" || { fail "$text does not have Windows line ends"; return 1; }
    done
    grep -qF 'quiplark-host.exe --gui --server http://127.0.0.1:5001' "$folder/start-playground.bat" ||
        { fail "start-playground.bat does not start the window against 127.0.0.1:5001"; return 1; }
    grep -qF 'quiplark-host.exe --gui --server http://127.0.0.1:5001 --match "%~f1" --speed %SPEED%' "$folder/narrate-replay.bat" ||
        { fail "narrate-replay.bat does not play the dropped file against 127.0.0.1:5001 at its SPEED"; return 1; }
    [ "$(grep -c '^set SPEED=4'$'\r$' "$folder/narrate-replay.bat")" = 1 ] ||
        { fail "narrate-replay.bat has no line 'set SPEED=4' for the player to edit"; return 1; }
    grep -qF 'set SPEED=4' "$folder/README.txt" ||
        { fail "README.txt does not tell the SPEED line of narrate-replay.bat"; return 1; }
    grep -qF 'reg delete HKCU\Environment /v OPENAI_API_KEY /f' "$folder/README.txt" &&
        grep -qF '%APPDATA%\quiplark' "$folder/README.txt" ||
        { fail "README.txt does not say how to remove the saved settings and a key stored with setx"; return 1; }
    /usr/bin/python3 "$root/tests/windows/check_pe.py" "$folder/Quiplark.dll" &&
        /usr/bin/python3 "$root/tests/windows/check_dll_abi.py" "$folder/Quiplark.dll" \
            "${QUIPLARK_HOST_ABI_DIR:-$root/../shared/host-abi}/exports.tsv"
}

# In the unpacked folder: the packaged host plays the demo (four times faster
# when through the relay) against SERVER, to its end and with no request
# failed. Its output, without carriage returns, in $work/out.server or
# $work/out.relay.
packaged_host_plays() {
    local server=$1 name=server speed=()
    [ "$server" = "${relay_url:-}" ] && { name=relay; speed=(--speed 4); }
    timeout 180 "$wine" ./quiplark-host.exe --no-config --server "$server" --match demo-match.json "${speed[@]}" \
        </dev/null >"$work/out.raw" 2>"$work/err"
    local status=$?
    tr -d '\r' <"$work/out.raw" >"$work/out.$name"
    [ $status -eq 0 ] || { fail "the packaged quiplark-host.exe exited with $status: $(cat "$work/out.$name" "$work/err")"; return 1; }
    grep -q '^\[match\] 0:21\.5 Ada types: SendMe gg$' "$work/out.$name" ||
        { fail "the match did not play to its end: $(cat "$work/out.$name")"; return 1; }
    grep -q ' 0 failed' "$work/err" || { fail "requests failed: $(cat "$work/err")"; return 1; }
    grep '^http: ' "$work/err" | tail -n 1 >"$work/figures.$name"
}

# In the unpacked folder: start-relay.bat as it comes, but for the key's
# variable (the upstream wants a key): it finds the upstream by itself, the
# default ports moved to the upstream's (never a real server's port in a
# test), with its model and scale; then the file started as a double-click
# starts it, by its full path, with --port 0 passed on (never 5001 in a
# test). Sets $relay_url once the relay listens.
packaged_relay_starts() {
    local key=$1
    local line
    for line in UPSTREAM MODEL TEMPERATURE_SCALE KEY_VARIABLE TIMEOUT; do
        [ "$(grep -c "^set $line="$'\r$' start-relay.bat)" = 1 ] ||
            { fail "start-relay.bat does not begin with an empty $line line: $(grep -n '^set ' start-relay.bat)"; return 1; }
    done
    sed -i -e 's|^set KEY_VARIABLE=[^\r]*|set KEY_VARIABLE=QUIPLARK_PACKAGE_KEY|' start-relay.bat
    : >"$work/relay.raw"
    QUIPLARK_RELAY_DISCOVERY_PORTS=${upstream##*:} QUIPLARK_PACKAGE_KEY="$key" \
        "$wine" cmd /c "$(windows_path "$folder/start-relay.bat")" --port 0 </dev/null >"$work/relay.raw" 2>"$work/relay.err" &
    relay_url=
    for _ in $(seq 600); do
        relay_url=$(tr -d '\r' <"$work/relay.raw" | sed -n 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p')
        [ -n "$relay_url" ] && return 0
        sleep 0.1
    done
    fail "start-relay.bat did not start the relay: $(cat "$work/relay.raw" "$work/relay.err")"
}

# The upstream got each request the host sent through the relay, with the
# key, the model renamed and the temperature scaled (the plugin sends whole
# numbers 1 to 100); the key is in no line the relay or the host printed.
upstream_got_each_request() {
    local key=$1 got sent
    # The failed --check's completion, with its own model, is not the host's.
    got=$(grep '^POST /v1/chat/completions ' "$work/upstream.out" | grep -vF '"model":"mistral"' || true)
    sent=$(sed -n 's/^http: \([0-9]*\) request.*/\1/p' "$work/figures.relay")
    [ "$(grep -c . <<<"$got")" = "$sent" ] || { fail "the host sent $sent requests, the upstream got: $got"; return 1; }
    [ "$(grep -cF "Bearer $key " <<<"$got")" = "$sent" ] || { fail "not every request carried the key"; return 1; }
    [ "$(grep -cF '"model":"llama3.2"' <<<"$got")" = "$sent" ] || { fail "the model was not renamed: $got"; return 1; }
    if grep -Eq '"temperature":([3-9]|[1-9][0-9])' <<<"$got"; then fail "a temperature was not scaled: $got"; return 1; fi
    if grep -qF "$key" "$work/relay.raw" "$work/relay.err" "$work/out.relay" "$work/err"; then fail "the key leaked"; return 1; fi
}

run_case() {
    local name=$1
    local function="case_${name//-/_}"
    if ! declare -F "$function" >/dev/null; then
        echo "unknown case $name" >&2
        return 2
    fi
    local started=$SECONDS
    if "$function"; then
        echo "PASS $name ($((SECONDS - started)) s)"
    else
        echo "FAIL $name"
        return 1
    fi
}

cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
    cases=(prefix image host-load-line host-registrations host-send-message gui package)
    trap 'case_stop; cleanup' EXIT
fi

failed=0
for name in "${cases[@]}"; do
    run_case "$name" || failed=1
done
exit $failed
