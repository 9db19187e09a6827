#!/bin/sh
# Starts quiplark-relay from this folder. The plugin, as the game's mod host
# loads it, always asks http://127.0.0.1:5001 for the model "code-llama"; the
# relay listens there and passes each request on to your model server: the
# one it finds on this computer, or the one set below. Keep its terminal open
# while you play; Ctrl+C stops it. Extra options are passed on, e.g.
#   ./start-relay.sh --log-requests
# Everything its terminal shows also goes to quiplark-relay.log in this
# folder, to attach when you ask for help.

# ==== Your server: nothing to edit when it runs on this computer ====
# With UPSTREAM empty the relay finds the model server running on this
# computer by itself: it asks the usual ports of Ollama (11434), LM Studio
# (1234), llama.cpp's server and LocalAI (8080), text-generation-webui (5000),
# vLLM (8000) and Jan (1337) on 127.0.0.1, nothing else, and takes the first
# that answers, with its only model or its first chat model and the
# temperature range it takes. Its terminal names what it found.
# To choose yourself, fill in these lines:
# UPSTREAM           the server's address; empty: found by itself
# MODEL              the server's name for the model ("ollama list" shows
#                    Ollama's); empty: the found server's only or first chat
#                    model, or, with UPSTREAM set, the plugin's "code-llama",
#                    which only a server with one model, llama.cpp's, answers to
# TEMPERATURE_SCALE  0.02 turns the plugin's temperature, 1 to 100, into 0.02
#                    to 2, the range these servers take; empty: 0.02 for a
#                    server found by itself, none with UPSTREAM set
# KEY_VARIABLE       the NAME of the environment variable that holds your key,
#                    never the key itself; empty: no key
# TIMEOUT            how long the relay waits for the server, in milliseconds;
#                    empty: 60000. A model on a CPU can take longer at its
#                    first request: 180000 waits 3 minutes
UPSTREAM=
MODEL=
TEMPERATURE_SCALE=
KEY_VARIABLE=
TIMEOUT=

# ==== Ready lines: remove "# " before the lines of one of these ====
# They replace the lines above.
#
# Ollama on this computer (ollama pull llama3.2 first):
# UPSTREAM=http://127.0.0.1:11434
# MODEL=llama3.2
# TEMPERATURE_SCALE=0.02
#
# LM Studio on this computer (its local server started and a model loaded;
# the model's name as LM Studio shows it):
# UPSTREAM=http://127.0.0.1:1234
# MODEL=qwen2.5-7b-instruct
# TEMPERATURE_SCALE=0.02
#
# A model on another computer of your network (its server listening on the
# network, not only on its own 127.0.0.1; for Ollama: OLLAMA_HOST=0.0.0.0):
# UPSTREAM=http://192.168.1.20:11434
# MODEL=llama3.2
# TEMPERATURE_SCALE=0.02
#
# A hosted OpenAI-compatible service, over https, with a key: first
#     export OPENAI_API_KEY=sk-...
# in the terminal you start this file from.
# UPSTREAM=https://api.openai.com/v1
# MODEL=gpt-4o-mini
# TEMPERATURE_SCALE=0.02
# KEY_VARIABLE=OPENAI_API_KEY

# ==== More: remove "# " before a line to use it ====
RELAY_OPTIONS=
# With a slow model, only the newest request waits for its reply:
# RELAY_OPTIONS="$RELAY_OPTIONS --latest-only"
# The bot's persona from persona.txt in this folder, read again each time you save it:
# RELAY_OPTIONS="$RELAY_OPTIONS --system-prompt persona.txt"
# For each request, a line with the model and the temperature it is sent
# with, and one with the model's reply, to see whether the bot repeats itself:
# RELAY_OPTIONS="$RELAY_OPTIONS --log-requests"
# No line with the time and status of each reply:
# RELAY_OPTIONS="$RELAY_OPTIONS --quiet"
# No chat line from the relay when the server cannot answer:
# RELAY_OPTIONS="$RELAY_OPTIONS --no-trouble-lines"

# ==== Nothing to edit below ====
cd "$(dirname "$0")" || exit 2
LOG=$PWD/quiplark-relay.log
# The relay words its advice as lines of this file.
QUIPLARK_STARTER=$(basename "$0")
export QUIPLARK_STARTER

say() {
    printf '%s\n' "$1"
    printf '%s\n' "$1" >>"$LOG"
}

set --  ${UPSTREAM:+--upstream "$UPSTREAM"} ${MODEL:+--model "$MODEL"} \
        ${TEMPERATURE_SCALE:+--temperature-scale "$TEMPERATURE_SCALE"} ${KEY_VARIABLE:+--api-key-env "$KEY_VARIABLE"} \
        ${TIMEOUT:+--upstream-timeout "$TIMEOUT"} --log-file "$LOG" $RELAY_OPTIONS "$@"
checking=
for argument in "$@"; do [ "$argument" = --check ] && checking=1; done
server=${UPSTREAM:-the model server it finds on this computer}
if [ -n "$checking" ]; then
    say "Checking the setup for $server; the lines also go to quiplark-relay.log."
else
    say "Relaying the plugin's requests to $server; Ctrl+C stops the relay."
    say "Its lines also go to quiplark-relay.log in this folder."
fi
# Ctrl+C reaches the relay, which says it stopped; this script only waits for it.
trap : INT
./quiplark-relay "$@"
status=$?
[ $status -eq 0 ] && exit 0
# A check that found a fault has said what to mend; the list below is for a relay that stopped.
[ -n "$checking" ] && [ $status -eq 1 ] && exit 1
# Ctrl+C: the relay has said it stopped.
[ $status -eq 130 ] && exit 0

say ""
say "quiplark-relay stopped; its line above says why. What to try:"
say " - \"no model server found\": start your model server and load a model in it,"
say "   then start this file again; or put its address in UPSTREAM."
say " - \"cannot listen on 127.0.0.1:5001\": another program holds the port, another"
say "   relay or a model server set to port 5001. Stop it, or set that server back"
say "   to its own port and put it in UPSTREAM."
say " - \"--api-key-env\": the variable KEY_VARIABLE names is not exported."
say " - \"--log-file\": this folder cannot be written; move it to one of yours."
say " - \"--upstream\", \"--temperature-scale\" or \"--upstream-timeout\": fix UPSTREAM,"
say "   TEMPERATURE_SCALE or TIMEOUT at the top of $QUIPLARK_STARTER."
[ -z "$checking" ] && say "To check the whole setup step by step: ./$QUIPLARK_STARTER --check"
exit 1
