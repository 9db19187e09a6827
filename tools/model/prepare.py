"""The recipe's first step: the conversations, the tokenizer trained on them, and a GGUF
of untrained weights that holds the tokenizer, through which node-llama-cpp tokenizes.

    python3 prepare.py WORK [--samples N] [--seed S]

Writes WORK/conversations.jsonl, WORK/tokenizer.model and WORK/vocab.gguf.
"""

import argparse
import json
from pathlib import Path

import torch

import conversations
import llama
import tokenizer


def tokenizer_texts(samples):
    """Every message and reply as it occurs, so that pieces follow the corpus's frequencies."""
    texts = ["system\n", "user\n", "assistant\n"] * 100
    for sample in samples:
        texts.extend(message["content"] for message in sample["messages"])
        texts.append(sample["reply"])
    return texts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("work", type=Path)
    parser.add_argument("--samples", type=int, default=16000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)

    samples = conversations.generate(args.samples, args.seed)
    with open(args.work / "conversations.jsonl", "w", encoding="utf-8") as file:
        for sample in samples:
            file.write(json.dumps(sample) + "\n")

    sp = tokenizer.train(tokenizer_texts(samples))
    (args.work / "tokenizer.model").write_bytes(sp.serialized_model_proto())
    torch.manual_seed(args.seed)
    llama.write_gguf(args.work / "vocab.gguf", llama.Llama(llama.Config(vocab=sp.get_piece_size())),
                     tokenizer.gguf_metadata(sp), "vocabulary only")


if __name__ == "__main__":
    main()
