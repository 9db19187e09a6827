#!/usr/bin/env python3
"""Writes one .def file per api-ms-win-crt-*-l1-1-0 API set, the names through
which an MSVC build imports the C runtime, from llvm-nm's listing of
mingw-w64's libucrt.a (an import library of those sets; only its names are
used). The "private" set is skipped: what MSVC code takes from it comes from
vcruntime140.dll. Names in STUBS (wine's ucrtbase stubs) are left out.

    apiset_defs.py NM_LISTING OUT_FOLDER STUBS
"""
import collections
import re
import sys

MEMBER = re.compile(r":lib(api-ms-win-crt-[a-z]+-l\d-\d-\d)s\d+\.o: +\S* +I __imp_(\S+)$")


def main(listing, out_folder, stubs_file):
    stubs = set(open(stubs_file).read().split())
    names = collections.defaultdict(set)
    for line in open(listing):
        match = MEMBER.search(line.rstrip("\n"))
        if match:
            names[match.group(1)].add(match.group(2))
    for api_set in sorted(names):
        if "private" in api_set:
            continue
        # Every name gets a code thunk: mingw marks the maths it re-implements
        # as DATA, and MSVC code imports no data from these sets.
        with open(f"{out_folder}/{api_set}.def", "w") as definition:
            definition.write(f"LIBRARY {api_set}.dll\nEXPORTS\n")
            definition.writelines(f"    {name}\n" for name in sorted(names[api_set] - stubs))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
