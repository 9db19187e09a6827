#!/usr/bin/env bash
# Makes the bundled model from nothing: the conversations from the hand-written lines, the
# tokenizer, the tokens as node-llama-cpp reads them, the training and the GGUF file.
# Seeded: the same machine makes the same file.
#
#   tools/model/make-model.sh [OUT.gguf]     (default tools/model/quiplark-banter.gguf)
#
# QUIPLARK_TRAIN_THREADS sets torch's threads (default 1: on a machine busy with other work
# one thread trains faster than four, which spin waiting for each other). Installs what it
# needs when missing: Debian's python3-torch, python3-sentencepiece and libopenblas0-pthread,
# and the model server's npm packages.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(realpath -m "${1:-$here/quiplark-banter.gguf}")
threads=${QUIPLARK_TRAIN_THREADS:-1}
seed=1
# Debian's python: another python3 earlier on PATH does not see Debian's torch.
python=/usr/bin/python3
# Torch's own threads only; OpenBLAS's would compete with them.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=$threads

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$SECONDS

bash "$here/../install-deps.sh" --model-recipe >&2
bash "$here/../model-server/install.sh"
echo "make-model: conversations and tokenizer" >&2
"$python" "$here/prepare.py" "$work" --samples 16400 --seed "$seed"
echo "make-model: tokens through node-llama-cpp" >&2
node "$here/tokenize-conversations.mjs" "$work/vocab.gguf" "$work/conversations.jsonl" "$work/tokens.jsonl"
echo "make-model: training on $threads thread(s)" >&2
"$python" "$here/train.py" "$work" "$out" --steps 1200 --batch 32 --seed "$seed" --threads "$threads"
echo "make-model: $out, $(stat -c %s "$out") bytes, made in $((SECONDS - started)) s" >&2
