#!/usr/bin/env python3
"""Writes a two-byte mapping text as an ICU .ucm file describing the same two tables.

Usage: mapping_to_ucm.py <mapping.txt> <code-set-name>   (the .ucm goes to standard output)

The mapping text is read as the map compiler reads it ("#" starts a comment, one or two
numbers a line in C notation, a later line wins) and the resulting tables are written as
CHARMAP lines: a pair that holds in both directions is a round trip (|0), a pair that only
sets the code page to Unicode entry a reverse fallback (|3), one that only sets the Unicode to
code page entry a fallback (|1). The lead and trail bytes of the two-byte values give the
byte structure (<icu:state> lines); every other byte is a single-byte value.
"""

import sys

BYTE_VALUES = 256
# The compiler's mark for a character with no mapping, used as the substitution character.
SUBCHAR = 0x5F


def parse_number(token):
    """A number as strtol with base 0 reads it (0x hexadecimal, leading 0 octal)."""
    if token.lower().startswith("0x"):
        return int(token, 16)
    if token.startswith("0") and len(token) > 1:
        return int(token, 8)
    return int(token)


def read_tables(path):
    cp_to_ucs2 = {}
    ucs2_to_cp = {}
    with open(path, "rb") as f:
        for raw in f.read().decode("ascii").splitlines():
            tokens = raw.split("#", 1)[0].split()
            if len(tokens) < 2:
                continue
            value, ucs = parse_number(tokens[0]), parse_number(tokens[1])
            cp_to_ucs2[value] = ucs
            ucs2_to_cp[ucs] = value
    return cp_to_ucs2, ucs2_to_cp


def byte_ranges(byte_set, suffix=""):
    """Byte ranges such as "81-9f:1" for the sorted members of byte_set."""
    ranges = []
    members = sorted(byte_set)
    start = prev = None
    for b in members + [None]:
        if start is not None and (b is None or b != prev + 1):
            text = f"{start:x}" if start == prev else f"{start:x}-{prev:x}"
            ranges.append(text + suffix)
            start = None
        if b is not None and start is None:
            start = b
        prev = b
    return ranges


def byte_text(value):
    if value < BYTE_VALUES:
        return f"\\x{value:02X}"
    return f"\\x{value >> 8:02X}\\x{value & 0xFF:02X}"


def main(argv):
    if len(argv) != 3:
        print("Usage: mapping_to_ucm.py <mapping.txt> <code-set-name>", file=sys.stderr)
        return 1
    cp_to_ucs2, ucs2_to_cp = read_tables(argv[1])
    double = [v for v in cp_to_ucs2 if v >= BYTE_VALUES]
    leads = {v >> 8 for v in double}
    trails = {v & 0xFF for v in double}
    if not double:
        print(f"{argv[1]}: not a two-byte mapping", file=sys.stderr)
        return 1
    # State 0: every byte is a single-byte value except the lead bytes, which go to state 1.
    state0 = sorted(byte_ranges(set(range(BYTE_VALUES)) - leads) + byte_ranges(leads, ":1"),
                    key=lambda r: int(r.split("-")[0].split(":")[0], 16))

    lines = [
        f'<code_set_name>               "{argv[2]}"',
        "<mb_cur_max>                  2",
        "<mb_cur_min>                  1",
        '<uconv_class>                 "MBCS"',
        f"<subchar>                     {byte_text(SUBCHAR)}",
        f"<icu:state>                   {', '.join(state0)}",
        f"<icu:state>                   {', '.join(byte_ranges(trails))}",
        "",
        "CHARMAP",
    ]
    pairs = set(cp_to_ucs2.items()) | {(v, u) for u, v in ucs2_to_cp.items()}
    for value, ucs in sorted(pairs, key=lambda p: (p[1], p[0])):
        forward = cp_to_ucs2.get(value) == ucs
        backward = ucs2_to_cp.get(ucs) == value
        flag = 0 if forward and backward else (3 if forward else 1)
        lines.append(f"<U{ucs:04X}> {byte_text(value)} |{flag}")
    lines.append("END CHARMAP")
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
