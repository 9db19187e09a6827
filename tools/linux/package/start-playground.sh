#!/bin/sh
# Opens the Quiplark playground's window against the chat-completion server on
# this computer, port 5001 (the relay: ./start-relay.sh). Extra options are
# passed on, e.g. ./start-playground.sh --match demo-match.json
cd "$(dirname "$0")" || exit 2
exec ./quiplark-host --gui --server http://127.0.0.1:5001 "$@"
