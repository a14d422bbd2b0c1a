#!/usr/bin/env python3
"""Generates the shipped mapping texts data/maps/<name>.txt from Python's codecs module.

Each text pairs code page values with UCS-2 values, one mapped character a line:

    0x41<TAB>0x0041<TAB># LATIN CAPITAL LETTER A
    0x889F<TAB>0x4E9C<TAB># CJK UNIFIED IDEOGRAPH-4E9C

Single-byte values are written as 0xXX, double-byte values as 0xLLTT (lead byte, trail byte).
A value is mapped when the codec decodes it, alone, to exactly one character of the Basic
Multilingual Plane; a lead byte on its own is never mapped.

The compiler keeps the last line it reads for each UCS-2 to code page entry, so the lines are
ordered to make that entry agree with the codec's encoder:

  1. decode-only duplicates: values that decode to a character which the codec encodes to
     another value;
  2. one-way encodings: characters that the codec encodes to a value that decodes to another
     character (the value's own line in the main table comes later and sets its code page to
     UCS-2 entry back to what it decodes to);
  3. the main table: every value that decodes to a character which encodes back to it.

The output depends only on the codec tables and the Unicode character names of the running
Python: no dates, and every block is sorted. Before writing, the generator compiles each
text in memory exactly as the compiler does and checks both tables against the codec.

Usage: gen_mappings.py [--check] [output-directory]   (default: data/maps beside this
script's tools/; --check compares instead of writing and exits 1 when a text differs)
"""

import codecs
import os
import sys
import unicodedata

# Map name (the file name the build compiles, and the code page name stored in the map) to the
# codec that defines it and a short description for the header.
MAPS = [
    ("437", "cp437", "DOS code page 437 (United States)"),
    ("737", "cp737", "DOS code page 737 (Greek)"),
    ("850", "cp850", "DOS code page 850 (Latin-1, Western Europe)"),
    ("852", "cp852", "DOS code page 852 (Latin-2, Central Europe)"),
    ("861", "cp861", "DOS code page 861 (Icelandic)"),
    ("866", "cp866", "DOS code page 866 (Cyrillic)"),
    ("932", "cp932", "DOS code page 932 (Japanese, Shift JIS)"),
    ("936", "gbk", "DOS code page 936 (Simplified Chinese, GBK)"),
    ("949", "cp949", "DOS code page 949 (Korean, Unified Hangul Code)"),
    ("950", "cp950", "DOS code page 950 (Traditional Chinese, Big5)"),
    ("1251", "cp1251", "Code page 1251 (Cyrillic)"),
    ("ISO8859-1", "iso8859_1", "ISO 8859-1 (Latin-1)"),
    ("ISO8859-2", "iso8859_2", "ISO 8859-2 (Latin-2)"),
    ("ISO8859-5", "iso8859_5", "ISO 8859-5 (Latin/Cyrillic)"),
    ("ISO8859-7", "iso8859_7", "ISO 8859-7 (Latin/Greek)"),
    ("KOI8-R", "koi8_r", "KOI8-R (Russian)"),
    ("ROMAN8", "hp_roman8", "Roman-8"),
]

BYTE_VALUES = 256
BMP_LIMIT = 0x10000
# What an unmapped UCS-2 to code page entry holds in a compiled map: the character "_".
NO_MAPPING = 0x5F
SURROGATES = range(0xD800, 0xE000)

# Names for characters that have none in the Unicode character database, by general category.
PLACEHOLDER_NAMES = {"Cc": "<control>", "Co": "<private use>", "Cn": "<unassigned>"}


def decode_value(codec, data):
    """The UCS-2 value that data decodes to alone, or None."""
    try:
        text = codecs.decode(data, codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or ord(text) >= BMP_LIMIT:
        return None
    return ord(text)


def encode_value(codec, ucs):
    """The code page value the codec encodes the character to (lead byte high), or None."""
    try:
        data = codecs.encode(chr(ucs), codec)
    except UnicodeEncodeError:
        return None
    if not 1 <= len(data) <= 2:
        raise SystemExit(f"{codec}: U+{ucs:04X} encodes to {len(data)} bytes")
    return int.from_bytes(data, "big")


def decode_table(codec):
    """Every mapped code page value with its UCS-2 value: single bytes, then the pairs of
    every byte that does not decode alone (a possible lead byte) with every trail byte."""
    table = {}
    leads = []
    for byte in range(BYTE_VALUES):
        ucs = decode_value(codec, bytes([byte]))
        if ucs is None:
            leads.append(byte)
        else:
            table[byte] = ucs
    for lead in leads:
        for trail in range(BYTE_VALUES):
            ucs = decode_value(codec, bytes([lead, trail]))
            if ucs is not None:
                table[(lead << 8) | trail] = ucs
    return table


def encode_table(codec):
    """Every BMP character the codec encodes, with its code page value."""
    table = {}
    for ucs in range(BMP_LIMIT):
        if ucs in SURROGATES:
            continue
        value = encode_value(codec, ucs)
        if value is not None:
            table[ucs] = value
    return table


def character_name(ucs):
    name = unicodedata.name(chr(ucs), None)
    if name is not None:
        return name
    return PLACEHOLDER_NAMES.get(unicodedata.category(chr(ucs)), "<unnamed>")


def mapping_line(value, ucs):
    cp_text = f"0x{value:02X}" if value < BYTE_VALUES else f"0x{value:04X}"
    return f"{cp_text}\t0x{ucs:04X}\t# {character_name(ucs)}\n"


def blocks(decoded, encoded):
    """The three blocks of (code page value, UCS-2 value) pairs, each sorted."""
    decode_only = sorted((v, u) for v, u in decoded.items() if encoded.get(u) != v)
    one_way = sorted((v, u) for u, v in encoded.items() if decoded.get(v) != u)
    main = sorted((v, u) for v, u in decoded.items() if encoded.get(u) == v)
    return decode_only, one_way, main


def compile_like_cpforge(pairs):
    """Both tables as the compiler builds them from the lines in order."""
    cp_to_ucs2 = [0] * BMP_LIMIT
    ucs2_to_cp = [0] + [NO_MAPPING] * (BMP_LIMIT - 1)
    for value, ucs in pairs:
        cp_to_ucs2[value] = ucs
        ucs2_to_cp[ucs] = value
    return cp_to_ucs2, ucs2_to_cp


def check_order(name, codec, pairs, decoded, encoded):
    """Fails when the lines would not compile to the codec's own tables."""
    cp_to_ucs2, ucs2_to_cp = compile_like_cpforge(pairs)
    for value in range(BMP_LIMIT):
        if cp_to_ucs2[value] != decoded.get(value, 0):
            raise SystemExit(f"{name}: value 0x{value:04X} would not decode as {codec} does")
    for ucs, value in encoded.items():
        if ucs2_to_cp[ucs] != value:
            raise SystemExit(f"{name}: U+{ucs:04X} would not encode as {codec} does")


def mapping_text(name, codec, description):
    decoded = decode_table(codec)
    encoded = encode_table(codec)
    decode_only, one_way, main = blocks(decoded, encoded)
    check_order(name, codec, decode_only + one_way + main, decoded, encoded)

    out = [
        f"# {name}: {description}\n",
        f"# Generated by tools/gen_mappings.py from Python's codecs module, codec {codec};\n",
        f"# character names from the Unicode {unicodedata.unidata_version} character database.\n",
        "# Do not edit: change the generator and run it again.\n",
        "#\n",
        "# code page value<TAB>UCS-2 value<TAB># name\n",
    ]
    if decode_only:
        out += [
            "\n",
            "# Decode-only duplicates: these values decode to a character that the codec\n",
            "# encodes to another value, whose line follows in the main table.\n",
        ]
        out += [mapping_line(v, u) for v, u in decode_only]
    if one_way:
        out += [
            "\n",
            "# One-way encodings: the codec encodes these characters to a value that decodes\n",
            "# to another character; the main table's line for that value comes later and\n",
            "# keeps its decoding, so these lines only set the UCS-2 to code page entry.\n",
        ]
        out += [mapping_line(v, u) for v, u in one_way]
    out += ["\n", "# Main table: values that decode to a character that encodes back to them.\n"]
    out += [mapping_line(v, u) for v, u in main]
    return "".join(out)


def main(argv):
    args = argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    if len(args) > 1 or any(a.startswith("-") for a in args):
        print("Usage: gen_mappings.py [--check] [output-directory]", file=sys.stderr)
        return 1
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = args[0] if args else os.path.join(root, "data", "maps")
    if not check:
        os.makedirs(out_dir, exist_ok=True)
    stale = []
    for name, codec, description in MAPS:
        text = mapping_text(name, codec, description)
        path = os.path.join(out_dir, f"{name}.txt")
        if check:
            try:
                with open(path, encoding="ascii", newline="") as f:
                    if f.read() != text:
                        stale.append(path)
            except OSError:
                stale.append(path)
            continue
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        print(f"{path}: {text.count(chr(10) + '0x')} lines")
    if stale:
        print("stale: " + " ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
