# The relay tests' upstream as a program (relay-test-upstream, built on
# Linux) for the scripted checks that run a relay: quiplark-relay.exe under
# wine (tests/windows/relay_check.sh and run.sh) and the Linux package's
# (tests/linux/package_check.sh). It serves until its standard input closes,
# then writes one line per request it got (method, path, authorization or
# "-", body) after its "listening on" line. Sourced; needs $root.
#
#   start_upstream FOLDER KEY   starts it, wanting the bearer KEY; sets
#                               $upstream (its URL) and $upstream_pid
#   stop_upstream               closes its input and waits until it has
#                               written its record, FOLDER/upstream.out
#
# Its input is a pipe whose only writing end is this shell's fd 8: every
# program started while it runs gets 8>&- (a program that outlives its
# starter, as wine's server does, would otherwise hold the pipe open for ever).
upstream_program=${QUIPLARK_TEST_UPSTREAM:-$root/build/default/tests/upstream/relay-test-upstream}
upstream=
upstream_pid=

start_upstream() {
    local folder=$1 key=$2
    [ -x "$upstream_program" ] || { echo "no relay test upstream at $upstream_program (build the default preset's relay-test-upstream)" >&2; return 1; }
    mkfifo "$folder/upstream.in"
    "$upstream_program" --key "$key" <"$folder/upstream.in" >"$folder/upstream.out" &
    upstream_pid=$!
    exec 8>"$folder/upstream.in"
    for _ in $(seq 50); do grep -q '^listening on ' "$folder/upstream.out" 2>/dev/null && break; sleep 0.1; done
    upstream=$(sed -n 's/^listening on //p' "$folder/upstream.out")
    [ -n "$upstream" ] || { echo "the relay test upstream did not start" >&2; stop_upstream; return 1; }
}

stop_upstream() {
    [ -n "$upstream_pid" ] || return 0
    exec 8>&-
    local status=0
    wait "$upstream_pid" || status=$?
    upstream_pid=
    return $status
}
