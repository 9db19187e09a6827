"""A GGUF version 3 writer: metadata key-value pairs, then tensor descriptions, then tensor data.

Only what a llama model needs: scalar, string and array values, and tensors of F32 or F16.
Tensors are numpy arrays in the usual row-major shape (rows, columns); GGUF lists the
dimensions innermost first, so a (rows, columns) matrix is written as [columns, rows].
"""

import struct

import numpy as np

GGUF_MAGIC = b"GGUF"
GGUF_VERSION = 3
ALIGNMENT = 32

# Value types of the metadata.
UINT32, INT32, FLOAT32, BOOL, STRING, ARRAY = 4, 5, 6, 7, 8, 9
# Tensor types.
GGML_F32, GGML_F16 = 0, 1
TENSOR_TYPES = {np.dtype(np.float32): GGML_F32, np.dtype(np.float16): GGML_F16}


class UInt32(int):
    """Marks an integer to be written as uint32 (plain ints are written as int32)."""


def _string(text):
    data = text.encode("utf-8")
    return struct.pack("<Q", len(data)) + data


def _typed(value):
    """The value's type code and its bytes."""
    if isinstance(value, bool):
        return BOOL, struct.pack("<?", value)
    if isinstance(value, UInt32):
        return UINT32, struct.pack("<I", value)
    if isinstance(value, int):
        return INT32, struct.pack("<i", value)
    if isinstance(value, float):
        return FLOAT32, struct.pack("<f", value)
    if isinstance(value, str):
        return STRING, _string(value)
    if isinstance(value, (list, tuple)):
        if not value:
            raise ValueError("an empty array has no element type")
        types, parts = zip(*(_typed(item) for item in value))
        if len(set(types)) != 1 or types[0] == ARRAY:
            raise ValueError("an array holds values of one scalar or string type")
        return ARRAY, struct.pack("<IQ", types[0], len(value)) + b"".join(parts)
    raise TypeError(f"no GGUF type for {type(value).__name__}")


def _padding(offset):
    return -offset % ALIGNMENT


def write(path, metadata, tensors):
    """Writes metadata (a dict of key to value) and tensors (a dict of name to numpy array)."""
    arrays = {}
    for name, array in tensors.items():
        array = np.ascontiguousarray(array)
        if array.dtype not in TENSOR_TYPES:
            raise TypeError(f"tensor {name}: {array.dtype} is neither float32 nor float16")
        arrays[name] = array

    header = GGUF_MAGIC + struct.pack("<IQQ", GGUF_VERSION, len(arrays), len(metadata))
    for key, value in metadata.items():
        kind, data = _typed(value)
        header += _string(key) + struct.pack("<I", kind) + data

    offset = 0
    for name, array in arrays.items():
        dims = list(reversed(array.shape))
        header += _string(name) + struct.pack("<I", len(dims)) + struct.pack(f"<{len(dims)}Q", *dims)
        header += struct.pack("<IQ", TENSOR_TYPES[array.dtype], offset)
        offset += array.nbytes + _padding(array.nbytes)

    with open(path, "wb") as file:
        file.write(header + b"\0" * _padding(len(header)))
        for array in arrays.values():
            file.write(array.astype(array.dtype.newbyteorder("<"), copy=False).tobytes())
            file.write(b"\0" * _padding(array.nbytes))
