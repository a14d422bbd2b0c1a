#!/usr/bin/env python3
"""Checks every shipped compiled Unicode map, entry by entry, against the codec it came from.

Usage: shipped_maps_test.py <build-directory>

For each <build>/codepages/unicode_map.<name>: the header (version, name, table lengths) and
the form the file size selects; every cp_to_ucs2 entry equals what the codec decodes that
value to alone (0 where it decodes to nothing or to more than one BMP character); every
ucs2_to_cp entry of a character the codec encodes equals that encoding, and every other entry
holds 0x5F ("_"), the compiler's mark for an unmapped character.
"""

import codecs
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import map_format as MF  # noqa: E402

# Shipped map name -> (codec, two-byte form expected).
SHIPPED = {
    "437": ("cp437", False),
    "737": ("cp737", False),
    "850": ("cp850", False),
    "852": ("cp852", False),
    "861": ("cp861", False),
    "866": ("cp866", False),
    "932": ("cp932", True),
    "936": ("gbk", True),
    "949": ("cp949", True),
    "950": ("cp950", True),
    "1251": ("cp1251", False),
    "ISO8859-1": ("iso8859_1", False),
    "ISO8859-2": ("iso8859_2", False),
    "ISO8859-5": ("iso8859_5", False),
    "ISO8859-7": ("iso8859_7", False),
    "KOI8-R": ("koi8_r", False),
    "ROMAN8": ("hp_roman8", False),
}

# The map file's layout, from lib/map_format.h.
HEADER = struct.Struct(f"<H{MF.kNameSize}sII")
assert HEADER.size == MF.kHeaderSize
VERSION = MF.kVersion
ENTRIES = MF.kTableEntries
SINGLE_BYTE_ENTRIES = MF.kSingleByteEntries
SINGLE_BYTE_SIZE = MF.kSingleByteFileSize
TWO_BYTE_SIZE = MF.kTwoByteFileSize
ENTRY_SIZE = MF.kEntrySize
NO_MAPPING = MF.kNoMapping
# Mismatches listed per table before the rest are only counted.
SHOWN_MISMATCHES = 5


def codec_decoding(codec, value):
    data = bytes([value]) if value < 256 else bytes([value >> 8, value & 0xFF])
    try:
        text = codecs.decode(data, codec)
    except UnicodeDecodeError:
        return 0
    return ord(text) if len(text) == 1 and ord(text) < ENTRIES else 0


def codec_encoding(codec, ucs):
    """The code page value (lead byte high), or None when the codec cannot encode it."""
    if 0xD800 <= ucs < 0xE000:
        return None
    try:
        data = codecs.encode(chr(ucs), codec)
    except UnicodeEncodeError:
        return None
    return int.from_bytes(data, "big") if len(data) <= 2 else None


def check_map(path, name, codec, two_byte):
    """Returns a list of problems with the compiled map at path."""
    with open(path, "rb") as f:
        image = f.read()
    expected_size = TWO_BYTE_SIZE if two_byte else SINGLE_BYTE_SIZE
    if len(image) != expected_size:
        return [f"size {len(image)}, expected {expected_size}"]

    problems = []
    version, name_field, cp_length, ucs_length = HEADER.unpack_from(image)
    cp_entries = ENTRIES if two_byte else SINGLE_BYTE_ENTRIES
    expected_name = name.encode("ascii").ljust(MF.kNameSize, b"\0")
    for field, got, want in [
        ("version", version, VERSION),
        ("name", name_field, expected_name),
        ("cp_to_ucs2 length", cp_length, ENTRY_SIZE * cp_entries),
        ("ucs2_to_cp length", ucs_length, ENTRY_SIZE * ENTRIES),
    ]:
        if got != want:
            show = repr if isinstance(want, bytes) else hex
            problems.append(f"header {field} is {show(got)}, expected {show(want)}")

    cp_to_ucs2 = struct.unpack_from(f"<{cp_entries}H", image, HEADER.size)
    ucs2_to_cp = struct.unpack_from(f"<{ENTRIES}H", image,
                                    HEADER.size + ENTRY_SIZE * cp_entries)

    decode_mismatches = [
        f"cp_to_ucs2[0x{v:04X}] = 0x{cp_to_ucs2[v]:04X}, {codec} decodes 0x{want:04X}"
        for v in range(cp_entries)
        if cp_to_ucs2[v] != (want := codec_decoding(codec, v))
    ]
    encode_mismatches = []
    for ucs in range(ENTRIES):
        want = codec_encoding(codec, ucs)
        if want is None:
            want = NO_MAPPING
        if ucs2_to_cp[ucs] != want:
            encode_mismatches.append(
                f"ucs2_to_cp[U+{ucs:04X}] = 0x{ucs2_to_cp[ucs]:04X}, {codec} gives 0x{want:04X}")
    for mismatches in (decode_mismatches, encode_mismatches):
        problems += mismatches[:SHOWN_MISMATCHES]
        if len(mismatches) > SHOWN_MISMATCHES:
            problems.append(f"... {len(mismatches) - SHOWN_MISMATCHES} more")
    return problems


def main(argv):
    if len(argv) != 2:
        print("Usage: shipped_maps_test.py <build-directory>", file=sys.stderr)
        return 2
    map_dir = os.path.join(argv[1], "codepages")
    failed = False
    for name, (codec, two_byte) in SHIPPED.items():
        path = os.path.join(map_dir, f"unicode_map.{name}")
        if not os.path.isfile(path):
            print(f"FAIL {name}: {path} is missing")
            failed = True
            continue
        problems = check_map(path, name, codec, two_byte)
        print(f"{'FAIL' if problems else 'ok  '} {name} ({codec})")
        for problem in problems:
            print(f"    {problem}")
        failed = failed or bool(problems)
    prefix = "unicode_map."
    extra = sorted(f for f in os.listdir(map_dir)
                   if f.startswith(prefix) and f[len(prefix):] not in SHIPPED)
    for f in extra:
        print(f"FAIL {f}: compiled but not checked against any codec")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
