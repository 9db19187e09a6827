"""The tiny Llama decoder, trained in torch and written as GGUF for llama.cpp.

llama.cpp's llama architecture: RMSNorm, rotary positions on adjacent pairs of each head's
dimensions (so Q and K need no permutation on export), SwiGLU feed-forward, no biases, and
output weights tied to the token embedding (a GGUF without `output.weight` uses the
embedding).
"""

from dataclasses import dataclass

import numpy as np
import torch
import torch.nn.functional as F
from torch import nn

import gguf_writer
from gguf_writer import UInt32


@dataclass(frozen=True)
class Config:
    vocab: int = 2048
    width: int = 192
    layers: int = 4
    heads: int = 4
    feed_forward: int = 512
    context: int = 1024
    norm_eps: float = 1e-5
    rope_base: float = 10000.0

    @property
    def head_width(self):
        return self.width // self.heads


class RMSNorm(nn.Module):
    def __init__(self, width, eps):
        super().__init__()
        self.eps = eps
        self.weight = nn.Parameter(torch.ones(width))

    def forward(self, x):
        return x * torch.rsqrt(x.pow(2).mean(-1, keepdim=True) + self.eps) * self.weight


def rotary_tables(config, length):
    half = config.head_width // 2
    frequencies = config.rope_base ** (-torch.arange(half, dtype=torch.float32) * 2 / config.head_width)
    angles = torch.outer(torch.arange(length, dtype=torch.float32), frequencies)
    return angles.cos(), angles.sin()


def rotate(x, cos, sin):
    """Rotates each adjacent pair (x[2i], x[2i+1]) by its position's angle; x is (batch, heads, time, head_width)."""
    even, odd = x[..., 0::2], x[..., 1::2]
    return torch.stack((even * cos - odd * sin, even * sin + odd * cos), dim=-1).flatten(-2)


class Block(nn.Module):
    def __init__(self, config):
        super().__init__()
        self.config = config
        width, hidden = config.width, config.feed_forward
        self.attn_norm = RMSNorm(width, config.norm_eps)
        self.attn_q = nn.Linear(width, width, bias=False)
        self.attn_k = nn.Linear(width, width, bias=False)
        self.attn_v = nn.Linear(width, width, bias=False)
        self.attn_output = nn.Linear(width, width, bias=False)
        self.ffn_norm = RMSNorm(width, config.norm_eps)
        self.ffn_gate = nn.Linear(width, hidden, bias=False)
        self.ffn_up = nn.Linear(width, hidden, bias=False)
        self.ffn_down = nn.Linear(hidden, width, bias=False)

    def attention(self, x, cos, sin, past):
        """Attention over `past` (keys and values of earlier positions, or None) and x's own positions."""
        batch, time, width = x.shape
        heads = self.config.heads

        def split(projection):
            return projection(x).view(batch, time, heads, -1).transpose(1, 2)

        q, k, v = rotate(split(self.attn_q), cos, sin), rotate(split(self.attn_k), cos, sin), split(self.attn_v)
        own = (k, v)
        earlier = 0
        if past is not None:
            earlier = past[0].shape[2]
            k = torch.cat((past[0].expand(batch, -1, -1, -1), k), dim=2)
            v = torch.cat((past[1].expand(batch, -1, -1, -1), v), dim=2)
        scores = (q @ k.transpose(-2, -1)) / self.config.head_width ** 0.5
        causal = torch.ones(time, earlier + time, dtype=torch.bool).triu(earlier + 1)
        weights = scores.masked_fill(causal, float("-inf")).softmax(-1)
        return self.attn_output((weights @ v).transpose(1, 2).reshape(batch, time, width)), own

    def forward(self, x, cos, sin, past=None):
        attended, own = self.attention(self.attn_norm(x), cos, sin, past)
        x = x + attended
        h = self.ffn_norm(x)
        return x + self.ffn_down(F.silu(self.ffn_gate(h)) * self.ffn_up(h)), own


class Llama(nn.Module):
    def __init__(self, config):
        super().__init__()
        self.config = config
        self.token_embd = nn.Embedding(config.vocab, config.width)
        self.blocks = nn.ModuleList(Block(config) for _ in range(config.layers))
        self.output_norm = RMSNorm(config.width, config.norm_eps)
        for module in self.modules():
            if isinstance(module, (nn.Linear, nn.Embedding)):
                nn.init.normal_(module.weight, std=0.02)

    def hidden(self, ids, prefix=None):
        """The last layer's normalised states for ids (batch, time); with prefix (a 1-D tensor of ids
        every row starts with), that prefix is computed once for the whole batch and ids follow it."""
        start = 0 if prefix is None else len(prefix)
        cos, sin = rotary_tables(self.config, start + ids.shape[1])
        pasts = [None] * len(self.blocks)
        if prefix is not None:
            x = self.token_embd(prefix[None])
            for index, block in enumerate(self.blocks):
                x, pasts[index] = block(x, cos[:start], sin[:start])
        x = self.token_embd(ids)
        for block, past in zip(self.blocks, pasts):
            x, _ = block(x, cos[start:], sin[start:], past)
        return self.output_norm(x)

    def logits(self, states):
        return states @ self.token_embd.weight.T

    def forward(self, ids):
        return self.logits(self.hidden(ids))


def _names(model):
    """Each parameter's GGUF tensor name: llama.cpp's names for the llama architecture."""
    for name, parameter in model.named_parameters():
        parts = name.split(".")
        if parts[0] == "blocks":
            yield f"blk.{parts[1]}.{parts[2]}.weight", parameter
        else:
            yield f"{parts[0]}.weight", parameter


def gguf_tensors(model, half=True):
    """The tensors as written: matrices in F16 when half, norm vectors always F32 (llama.cpp's loader wants them so)."""
    tensors = {}
    for name, parameter in _names(model):
        array = parameter.detach().float().numpy()
        tensors[name] = array.astype(np.float16) if half and array.ndim == 2 else array.astype(np.float32)
    return tensors


def write_gguf(path, model, tokenizer_metadata, name, half=True):
    c = model.config
    metadata = {
        "general.architecture": "llama",
        "general.name": name,
        "general.file_type": UInt32(1 if half else 0),
        "llama.context_length": UInt32(c.context),
        "llama.embedding_length": UInt32(c.width),
        "llama.block_count": UInt32(c.layers),
        "llama.feed_forward_length": UInt32(c.feed_forward),
        "llama.attention.head_count": UInt32(c.heads),
        "llama.attention.head_count_kv": UInt32(c.heads),
        "llama.attention.layer_norm_rms_epsilon": float(c.norm_eps),
        "llama.rope.dimension_count": UInt32(c.head_width),
        "llama.rope.freq_base": float(c.rope_base),
        "llama.vocab_size": UInt32(c.vocab),
        **tokenizer_metadata,
    }
    gguf_writer.write(path, metadata, gguf_tensors(model, half))
