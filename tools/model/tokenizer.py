"""The SentencePiece tokenizer of the model, and its vocabulary as llama.cpp reads it from GGUF.

BPE (llama.cpp's llama tokenizer merges by score, as BPE does), byte fallback so that any
text is tokenized, no dummy prefix and no whitespace clean-up (the server's tokenizer adds
neither), identity normalisation, and the two pieces of the ChatML template.
"""

import io

import sentencepiece as spm

from gguf_writer import UInt32

VOCAB_SIZE = 2048
IM_START, IM_END = "<|im_start|>", "<|im_end|>"
# The template the GGUF carries; node-llama-cpp recognises it and renders with its ChatML wrapper.
CHAT_TEMPLATE = (
    "{% for message in messages %}"
    "{{ '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>' + '\\n' }}"
    "{% endfor %}"
    "{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}"
)

# llama.cpp's token types.
NORMAL, UNKNOWN, CONTROL, BYTE = 1, 2, 3, 6


def train(sentences, threads=4):
    """A tokenizer trained on the given texts; returns the SentencePiece processor."""
    model = io.BytesIO()
    spm.SentencePieceTrainer.train(
        sentence_iterator=iter(sentences), model_writer=model, vocab_size=VOCAB_SIZE, model_type="bpe",
        byte_fallback=True, add_dummy_prefix=False, remove_extra_whitespaces=False,
        normalization_rule_name="identity", user_defined_symbols=[IM_START, IM_END],
        unk_id=0, bos_id=1, eos_id=2, pad_id=-1, character_coverage=1.0, split_digits=True,
        max_sentence_length=1 << 16, num_threads=threads, minloglevel=2)
    return spm.SentencePieceProcessor(model_proto=model.getvalue())


def _token_type(sp, index):
    if sp.is_unknown(index):
        return UNKNOWN
    if sp.is_control(index) or sp.id_to_piece(index) in (IM_START, IM_END):
        return CONTROL
    if sp.is_byte(index):
        return BYTE
    return NORMAL


def gguf_metadata(sp):
    """The tokenizer's GGUF keys: its pieces, scores and types, the special ids and the template."""
    size = sp.get_piece_size()
    return {
        "tokenizer.ggml.model": "llama",
        "tokenizer.ggml.tokens": [sp.id_to_piece(i) for i in range(size)],
        "tokenizer.ggml.scores": [float(sp.get_score(i)) for i in range(size)],
        "tokenizer.ggml.token_type": [_token_type(sp, i) for i in range(size)],
        "tokenizer.ggml.bos_token_id": UInt32(sp.bos_id()),
        # The end of the assistant's turn is the end of the reply: one token, of type control.
        "tokenizer.ggml.eos_token_id": UInt32(sp.piece_to_id(IM_END)),
        "tokenizer.ggml.unknown_token_id": UInt32(sp.unk_id()),
        "tokenizer.ggml.add_bos_token": True,
        "tokenizer.ggml.add_eos_token": False,
        "tokenizer.ggml.add_space_prefix": False,
        "tokenizer.chat_template": CHAT_TEMPLATE,
    }
