#!/usr/bin/env python3
"""Writes a C++ header of compile-time checks from the game host's interface
facts: every operation in exports.tsv as a member-pointer cast that compiles
only if our declaration has exactly that signature, the copy functions and
destructors as non-trivial, and each handle's size from README.md's layout
table. A declaration that drifts from the host then fails the build.

    host_interface_checks.py HOST_ABI_DIR OUTPUT_HEADER
"""
import re
import sys


def cpp_type(words):
    """The host's type in words ("class std::function<void __cdecl(int)>") as C++."""
    words = re.sub(r"\b(class|struct) ", "", words)
    words = words.replace(" __cdecl", "").replace("unsigned __int64", "std::uint64_t")
    words = re.sub(r"\s*&&", "&&", words)
    words = re.sub(r"\s*&", "&", words).replace("& &", "&&")
    words = re.sub(r"\s*\*", "*", words)
    return words.replace("(void)", "()").strip()


def split_signature(words):
    """(static, result, class, name, parameters, const) of one operation in words."""
    match = re.fullmatch(
        r"(static )?(?:(.+?) )?(\w+(?:<[^<>:]*>)?)::(operator[^(]*|~?\w+(?:<[^<>]*>)?)\((.*)\)( const)?", words)
    if not match:
        raise ValueError(f"cannot read: {words}")
    static, result, owner, name, parameters, const = match.groups()
    return bool(static), result, owner, name, parameters, bool(const)


def check_for(words, used):
    static, result, owner, name, parameters, const = split_signature(words)
    owner, parameters = cpp_type(owner), cpp_type(parameters)
    parameters = "" if parameters == "void" else parameters
    plain_owner, plain_name = owner.split("<")[0], name.split("<")[0]
    if plain_name == plain_owner:  # a constructor
        if parameters in (f"const {owner}&", f"{owner} const&"):
            return f"static_assert(!std::is_trivially_copy_constructible_v<{owner}>, \"{words}\");"
        if not used:
            return None  # the host's own ways of making a handle
        return f"static_assert(std::is_constructible_v<{owner}, {parameters}>, \"{words}\");"
    if plain_name == f"~{plain_owner}":
        return f"static_assert(!std::is_trivially_destructible_v<{owner}>, \"{words}\");"
    # A member template's defaulted last argument (the enable-if pointer) is left to its default.
    name = re.sub(r"<(.*), 0>", r"<\1>", cpp_type(name))
    result = cpp_type(result)
    pointer = f"{result} (*)({parameters})" if static else \
        f"{result} ({owner}::*)({parameters}){' const' if const else ''}"
    return f"static_assert(sizeof(static_cast<{pointer}>(&{owner}::{name})) > 0, \"{words}\");"


def size_checks(readme):
    checks = []
    for row in re.findall(r"^\| `([^|]+)` \|([^|]*)\| (\d+) \|$", readme, re.M):
        names, chain, size = row
        for name in re.findall(r"\w+(?:<T>)?", names.replace("`", "")):
            for instance in ([name.replace("<T>", f"<{t}>") for t in ("CarWrapper", "TeamWrapper")]
                             if "<T>" in name else [name]):
                checks.append(f"static_assert(sizeof({instance}) == {size}, \"{instance}\");")
        for name, size_in_chain in re.findall(r"`?(\w+)`? \((\d+)\)", chain):
            checks.append(f"static_assert(sizeof({name}) == {size_in_chain}, \"{name}\");")
    return checks


def main(host_abi, output):
    lines = open(f"{host_abi}/exports.tsv", encoding="utf-8").read().splitlines()[1:]
    rows = [(line.split("\t") + ["", ""])[:3] for line in lines if line]
    checks = [check_for(words, used == "yes") for _, words, used in rows]
    operations = [check for check in checks if check]
    sizes = size_checks(open(f"{host_abi}/README.md", encoding="utf-8").read())
    with open(output, "w", encoding="utf-8") as out:
        out.write("// Generated from the host's interface facts by host_interface_checks.py.\n#pragma once\n\n")
        out.write("\n".join(operations + sizes) + "\n\n")
        out.write(f"inline constexpr int kHostTableRows = {len(rows)};\n")
        out.write(f"inline constexpr int kOperationChecks = {len(operations)};\n")
        out.write(f"inline constexpr int kHostOnlyConstructors = {len(checks) - len(operations)};\n")
        out.write(f"inline constexpr int kSizeChecks = {len(sizes)};\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
