"""Writes a tiny llama GGUF with the project's writer, and the values it holds, for the writer's tests.

    python3 writer_fixture.py OUT.gguf OUT.json

The model has random weights and a hand-made vocabulary (the special pieces, the 256 bytes and
a few words), so nothing but numpy is needed. OUT.json holds the metadata written and each
tensor's shape, type and values (as float32), for the reader to compare against.
"""

import json
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import gguf_writer  # noqa: E402
from gguf_writer import UInt32  # noqa: E402

# A width of 36: a norm vector of 144 bytes is followed by padding to the 32-byte alignment.
WIDTH, LAYERS, FEED_FORWARD, HEADS, CONTEXT = 36, 2, 64, 2, 64
CHAT_TEMPLATE = ("{% for message in messages %}{{ '<|im_start|>' + message['role'] + '\\n' + message['content'] + "
                 "'<|im_end|>\\n' }}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}")
WORDS = ["▁the", "▁ball", "▁goal", "▁nice", "▁save", "Nice", "▁shot", "."]


def vocabulary():
    pieces = ["<unk>", "<s>", "</s>", "<|im_start|>", "<|im_end|>"] + [f"<0x{b:02X}>" for b in range(256)] + WORDS
    types = [2, 3, 3, 3, 3] + [6] * 256 + [1] * len(WORDS)
    scores = [0.0] * (5 + 256) + [-float(i) for i in range(len(WORDS))]
    return pieces, types, scores


def tensors(vocab, rng):
    def matrix(rows, columns):
        return (rng.standard_normal((rows, columns)) * 0.1).astype(np.float16)

    out = {"token_embd.weight": matrix(vocab, WIDTH)}
    for layer in range(LAYERS):
        prefix = f"blk.{layer}."
        out[prefix + "attn_norm.weight"] = (1 + rng.standard_normal(WIDTH) * 0.01).astype(np.float32)
        for name in ("attn_q", "attn_k", "attn_v", "attn_output"):
            out[prefix + name + ".weight"] = matrix(WIDTH, WIDTH)
        out[prefix + "ffn_norm.weight"] = (1 + rng.standard_normal(WIDTH) * 0.01).astype(np.float32)
        out[prefix + "ffn_gate.weight"] = matrix(FEED_FORWARD, WIDTH)
        out[prefix + "ffn_up.weight"] = matrix(FEED_FORWARD, WIDTH)
        out[prefix + "ffn_down.weight"] = matrix(WIDTH, FEED_FORWARD)
    out["output_norm.weight"] = (1 + rng.standard_normal(WIDTH) * 0.01).astype(np.float32)
    return out


def main():
    gguf_path, json_path = sys.argv[1:3]
    pieces, types, scores = vocabulary()
    metadata = {
        "general.architecture": "llama",
        "general.name": "writer fixture, ü",
        "llama.context_length": UInt32(CONTEXT),
        "llama.embedding_length": UInt32(WIDTH),
        "llama.block_count": UInt32(LAYERS),
        "llama.feed_forward_length": UInt32(FEED_FORWARD),
        "llama.attention.head_count": UInt32(HEADS),
        "llama.attention.head_count_kv": UInt32(HEADS),
        "llama.attention.layer_norm_rms_epsilon": 1e-5,
        "llama.rope.dimension_count": UInt32(WIDTH // HEADS),
        "tokenizer.ggml.model": "llama",
        "tokenizer.ggml.tokens": pieces,
        "tokenizer.ggml.scores": scores,
        "tokenizer.ggml.token_type": types,
        "tokenizer.ggml.bos_token_id": UInt32(1),
        "tokenizer.ggml.eos_token_id": UInt32(4),
        "tokenizer.ggml.add_space_prefix": False,
        "tokenizer.chat_template": CHAT_TEMPLATE,
        "fixture.negative": -7,
        "fixture.flag": True,
    }
    written = tensors(len(pieces), np.random.default_rng(1))
    gguf_writer.write(gguf_path, metadata, written)
    Path(json_path).write_text(json.dumps({
        "metadata": {key: value for key, value in metadata.items() if not key.startswith("tokenizer.ggml.")},
        "tokens": pieces,
        "tensors": {name: {"shape": list(array.shape), "type": "F16" if array.dtype == np.float16 else "F32",
                           "values": array.astype(np.float32).ravel().tolist()}
                    for name, array in written.items()},
    }))


if __name__ == "__main__":
    main()
