#!/usr/bin/env python3
"""Writes a module-definition (.def) file from the export table of a 64-bit
PE DLL, for llvm-dlltool to make an import library of.

Exports in a section that is not executable are marked DATA (no code thunk);
forwarded exports are kept, the loader follows them. wine's builtin DLLs
export the functions wine does not implement as stubs that abort when called
(sub rsp,28h; lea rcx,..; lea rdx,..; call the shared stub helper): those are
left out, and listed in DEF.stubs, so that code needing one fails at link
time instead of in a match.

    pe_exports_def.py DLL DEF
"""
import collections
import struct
import sys

STUB_START = b"\x48\x83\xec\x28\x48\x8d\x0d"  # sub rsp,28h; lea rcx,[rip+..]
STUB_SECOND_LEA = b"\x48\x8d\x15"             # lea rdx,[rip+..]
CALL = 0xE8
IMAGE_SCN_MEM_EXECUTE = 0x20000000


class PeImage:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise SystemExit(f"{path}: not a PE file")
        sections, = struct.unpack_from("<H", self.data, pe + 6)
        optional_size, = struct.unpack_from("<H", self.data, pe + 20)
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x20B:
            raise SystemExit(f"{path}: not a 64-bit PE file")
        self.export_rva, self.export_size = struct.unpack_from("<II", self.data, optional + 112)
        self.sections = []
        for i in range(sections):
            header = optional + optional_size + 40 * i
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", self.data, header + 8)
            flags, = struct.unpack_from("<I", self.data, header + 36)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset, flags))

    def section(self, rva):
        for section in self.sections:
            if section[0] <= rva < section[0] + section[1]:
                return section
        return None

    def offset(self, rva):
        section = self.section(rva)
        if section is None:
            raise ValueError(hex(rva))
        return section[2] + rva - section[0]

    def string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode()

    def exports(self):
        """(name, rva, forwarded) for each named export."""
        table = self.offset(self.export_rva)
        _, _, names, functions, name_rvas, ordinals = struct.unpack_from("<IIIIII", self.data, table + 16)
        for i in range(names):
            name_rva, = struct.unpack_from("<I", self.data, self.offset(name_rvas) + 4 * i)
            ordinal, = struct.unpack_from("<H", self.data, self.offset(ordinals) + 2 * i)
            rva, = struct.unpack_from("<I", self.data, self.offset(functions) + 4 * ordinal)
            forwarded = self.export_rva <= rva < self.export_rva + self.export_size
            yield self.string(name_rva), rva, forwarded

    def library_name(self):
        return self.string(struct.unpack_from("<I", self.data, self.offset(self.export_rva) + 12)[0])


def stub_call_target(image, rva):
    """The call target when the code at rva has the shape of wine's stub."""
    try:
        start = image.offset(rva)
    except ValueError:
        return None
    code = image.data[start:start + 24]
    if len(code) == 24 and code[0:7] == STUB_START and code[11:14] == STUB_SECOND_LEA and code[18] == CALL:
        return rva + 23 + struct.unpack_from("<i", code, 19)[0]
    return None


def stub_names(image, exports):
    """The exports that call the one helper shared by many stub-shaped exports."""
    by_target = collections.defaultdict(list)
    for name, rva, forwarded in exports:
        target = None if forwarded else stub_call_target(image, rva)
        if target is not None:
            by_target[target].append(name)
    biggest = max(by_target.values(), key=len, default=[])
    return set(biggest) if len(biggest) > 2 else set()


def main(dll, out):
    image = PeImage(dll)
    exports = list(image.exports())
    stubs = stub_names(image, exports)
    with open(out + ".stubs", "w") as listing:
        listing.writelines(name + "\n" for name in sorted(stubs))
    with open(out, "w") as definition:
        definition.write(f"LIBRARY {image.library_name()}\nEXPORTS\n")
        for name, rva, forwarded in exports:
            if name in stubs:
                continue
            section = None if forwarded else image.section(rva)
            data = section is not None and not section[3] & IMAGE_SCN_MEM_EXECUTE
            definition.write(f"    {name}{' DATA' if data else ''}\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
