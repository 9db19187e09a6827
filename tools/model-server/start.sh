#!/usr/bin/env bash
# Starts the model server in the background and waits until it answers GET /health.
#
#   start.sh PORT [MODEL]      prints the server's process id; stop it with stop.sh PID
#
# The server's output goes to $MODEL_SERVER_LOG (default: $TMPDIR/model-server-PORT.log).
# Waits at most $MODEL_SERVER_START_TIMEOUT seconds (default 30). On failure it stops what
# it started, prints the reason and the log's tail on stderr and exits non-zero.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ $# -lt 1 || $# -gt 2 || ! $1 =~ ^[0-9]+$ ]]; then
    echo "usage: start.sh PORT [MODEL]" >&2
    exit 2
fi
port=$1
timeout_s=${MODEL_SERVER_START_TIMEOUT:-30}
log=${MODEL_SERVER_LOG:-${TMPDIR:-/tmp}/model-server-$port.log}
args=(--port "$port")
[[ $# -eq 2 ]] && args+=(--model "$2")

node "$here/server.js" "${args[@]}" </dev/null >"$log" 2>&1 &
pid=$!

give_up() {
    echo "start.sh: $1 (log: $log)" >&2
    tail -n 20 "$log" >&2 || true
    "$here/stop.sh" "$pid" >/dev/null 2>&1 || true
    exit 1
}

# The port the server printed in its one "listening on" line.
listening_port() {
    sed -n 's|^listening on http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$log" | head -n 1
}

health_answers() {
    timeout 2 bash -c '
        exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
        printf "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" >&3
        head -n 1 <&3' _ "$1" 2>/dev/null | grep -q '^HTTP/1\.[01] 200'
}

deadline=$((SECONDS + timeout_s))
while ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; give_up "the server exited during start-up"; }
    actual=$(listening_port)
    if [[ -n $actual ]] && health_answers "$actual"; then
        echo "$pid"
        exit 0
    fi
    sleep 0.2
done
give_up "the server did not answer GET /health within ${timeout_s} s"
