#!/usr/bin/env bash
# The main job: builds Quiplark and the stand-in host, then plays a match
# script against the completion server on 127.0.0.1:5001 and prints the
# chat box as a transcript. When nothing listens there, it starts the local
# model server for the run and stops it afterwards.
#
#   tools/play-match.sh [MATCH.json]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
match=$(realpath "${1:-$root/tools/matches/demo.json}")
# The build presets are read from the working directory.
cd "$root"
build=$root/build/default
server_url=http://127.0.0.1:5001

bash "$root/tools/install-deps.sh"
cmake --preset default >/dev/null
cmake --build --preset default --target quiplark-host Quiplark

started_pid=""
stop_model_server() {
    if [ -n "$started_pid" ]; then
        bash "$root/tools/model-server/stop.sh" "$started_pid" || true
    fi
}
trap stop_model_server EXIT

if curl -s -o /dev/null --max-time 2 "$server_url/health" || curl -s -o /dev/null --max-time 2 -X POST "$server_url/v1/chat/completions"; then
    echo "Using the completion server already listening on $server_url."
else
    echo "Nothing listens on $server_url: starting the local model server for this run."
    bash "$root/tools/model-server/install.sh" >/dev/null
    started_pid=$(bash "$root/tools/model-server/start.sh" 5001)
fi

echo "Playing $(basename "$match")..."
echo
# The match's own configuration, so the player's saved settings stay untouched.
config=$build/demo-host.cfg
rm -f "$config"
"$build/quiplark-host" --config "$config" --match "$match" </dev/null | sed -n 's/^\[chat\] //p'
