"""The recipe's last step: trains the model on the tokenized conversations and writes it as GGUF.

    python3 train.py WORK OUT.gguf [--steps N] [--batch N] [--seed S] [--threads N]

Reads WORK/tokens.jsonl and WORK/tokenizer.model. The loss counts the reply's tokens only
(the end-of-turn token included): the prompt is what the plugin sends, the model learns
what to answer. The last samples are held out; their loss is the validation loss.
"""

import argparse
import json
import math
import random
import time
from pathlib import Path

import sentencepiece as spm
import torch
import torch.nn.functional as F

import llama
import tokenizer

HELD_OUT = 400
PAD = 0


def read_samples(path):
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def shared_prefix(samples):
    """The tokens every sample's prompt starts with (the template's start and the system message)."""
    first = samples[0]["ids"]
    length = min(sample["prompt"] for sample in samples) - 1
    for sample in samples:
        length = next((i for i in range(length) if sample["ids"][i] != first[i]), length)
    return torch.tensor(first[:length])


def batch_tensors(samples, start):
    """Inputs and targets after the shared prefix of `start` tokens, and the mask of the targets that count (the reply's)."""
    length = max(len(sample["ids"]) for sample in samples) - 1 - start
    inputs = torch.full((len(samples), length), PAD, dtype=torch.long)
    targets = torch.full((len(samples), length), PAD, dtype=torch.long)
    counted = torch.zeros((len(samples), length), dtype=torch.bool)
    for row, sample in enumerate(samples):
        ids = torch.tensor(sample["ids"][start:])
        inputs[row, :len(ids) - 1] = ids[:-1]
        targets[row, :len(ids) - 1] = ids[1:]
        counted[row, sample["prompt"] - 1 - start:len(ids) - 1] = True
    return inputs, targets, counted


def reply_loss(model, samples, prefix):
    inputs, targets, counted = batch_tensors(samples, len(prefix))
    states = model.hidden(inputs, prefix)
    return F.cross_entropy(model.logits(states[counted]), targets[counted]), counted.sum().item()


def validation_loss(model, samples, batch, prefix):
    model.eval()
    with torch.no_grad():
        total, count = 0.0, 0
        for start in range(0, len(samples), batch):
            loss, counted = reply_loss(model, samples[start:start + batch], prefix)
            total += loss.item() * counted
            count += counted
    model.train()
    return total / count


def length_batches(samples, batch, rng):
    """One pass over the samples in batches of alike length (less padding): shuffled, sorted by
    length within runs of 50 batches, cut into batches, and the batches shuffled."""
    order = list(range(len(samples)))
    rng.shuffle(order)
    run = batch * 50
    batches = []
    for start in range(0, len(order) - batch + 1, run):
        chunk = sorted(order[start:start + run], key=lambda i: len(samples[i]["ids"]))
        batches.extend([samples[i] for i in chunk[at:at + batch]] for at in range(0, len(chunk) - batch + 1, batch))
    rng.shuffle(batches)
    return batches


def learning_rate(step, steps, peak):
    warmup = max(1, steps // 20)
    if step < warmup:
        return peak * (step + 1) / warmup
    progress = (step - warmup) / max(1, steps - warmup)
    return peak * (0.1 + 0.9 * 0.5 * (1 + math.cos(math.pi * progress)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("work", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--steps", type=int, default=900)
    parser.add_argument("--batch", type=int, default=32)
    parser.add_argument("--rate", type=float, default=2e-3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    samples = read_samples(args.work / "tokens.jsonl")
    held_out, training = samples[-HELD_OUT:], samples[:-HELD_OUT]
    sp = spm.SentencePieceProcessor(model_file=str(args.work / "tokenizer.model"))
    config = llama.Config(vocab=sp.get_piece_size())
    longest = max(len(sample["ids"]) for sample in samples)
    if longest > config.context:
        raise SystemExit(f"train.py: a sample of {longest} tokens is longer than the context of {config.context}")

    prefix = shared_prefix(samples)
    model = llama.Llama(config)
    parameters = sum(p.numel() for p in model.parameters())
    print(f"{parameters:,} parameters, {len(training):,} training samples, {len(held_out)} held out, "
          f"longest {longest} tokens, shared prefix {len(prefix)}", flush=True)
    optimizer = torch.optim.AdamW(model.parameters(), lr=args.rate, betas=(0.9, 0.95), weight_decay=0.1)
    started = time.monotonic()
    batches = []
    for step in range(args.steps):
        if not batches:
            batches = length_batches(training, args.batch, rng)
        chunk = batches.pop()
        for group in optimizer.param_groups:
            group["lr"] = learning_rate(step, args.steps, args.rate)
        loss, _ = reply_loss(model, chunk, prefix)
        optimizer.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        optimizer.step()
        if step % 50 == 0 or step == args.steps - 1:
            print(f"step {step}: loss {loss.item():.3f}, {time.monotonic() - started:.0f} s", flush=True)

    print(f"validation loss {validation_loss(model, held_out, args.batch, prefix):.3f}, "
          f"training {time.monotonic() - started:.0f} s", flush=True)
    llama.write_gguf(args.out, model, tokenizer.gguf_metadata(sp), args.out.stem)
    torch.save(model.state_dict(), args.work / "model.pt")


if __name__ == "__main__":
    main()
