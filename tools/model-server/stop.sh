#!/usr/bin/env bash
# Stops a model server that start.sh started and waits until the process is gone.
#
#   stop.sh PID
#
# Sends SIGTERM, and SIGKILL if the process is still there after 10 seconds. A process id
# that is not (or no longer) a model server is left alone.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ ]]; then
    echo "usage: stop.sh PID" >&2
    exit 2
fi
pid=$1

# Alive and not a zombie left for a parent that does not reap.
running() {
    local state
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != Z ]]
}

wait_gone() {
    local tenths=$1
    while ((tenths-- > 0)); do
        running || return 0
        sleep 0.1
    done
    ! running
}

if ! running; then
    echo "stop.sh: process $pid is not running" >&2
    exit 0
fi
if ! tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q 'model-server/server\.js'; then
    echo "stop.sh: process $pid is not a model server; left alone" >&2
    exit 1
fi

kill -TERM "$pid" 2>/dev/null || true
wait_gone 100 && exit 0
kill -KILL "$pid" 2>/dev/null || true
wait_gone 50 && exit 0
echo "stop.sh: process $pid did not stop" >&2
exit 1
