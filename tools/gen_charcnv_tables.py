#!/usr/bin/env python3
"""Generates lib/charcnv_tables.inc: the Unix-to-DOS byte pairs of the host character sets.

Each list pairs a byte of a Unix character set with the byte of a DOS code page that holds the
same character, as the published mappings (Python's codecs) give them, with the exceptions
that the translation keeps on purpose (listed below). The lists are applied in order, so when
two Unix bytes share a DOS byte the later pair decides the way back.

    tools/gen_charcnv_tables.py            rewrite lib/charcnv_tables.inc
    tools/gen_charcnv_tables.py --check    exit 1 when the checked-in file is out of date
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "lib", "charcnv_tables.inc")

# ISO 8859-1 to code page 437: code page 437 lacks most accented capitals, so they share the
# byte of their small letter (and a few symbols take a look-alike). Applied in this order.
ISO8859_1_TO_437 = [
    (0xA1, 0xAD), (0xA2, 0x98), (0xA3, 0x9C), (0xA4, 0xED), (0xA5, 0x9D), (0xA6, 0xB3),
    (0xA7, 0xEE), (0xAA, 0xA6), (0xAB, 0xAE), (0xAC, 0xAA), (0xAE, 0xE9), (0xAF, 0xC4),
    (0xB0, 0xF8), (0xB1, 0xF1), (0xB2, 0xFD), (0xB5, 0xE6), (0xB7, 0xFA), (0xBA, 0xA7),
    (0xBC, 0xAC), (0xBD, 0xAB), (0xBF, 0xA8), (0xC0, 0x85), (0xC1, 0xA0), (0xC2, 0x83),
    (0xC4, 0x8E), (0xC5, 0x8F), (0xC6, 0x92), (0xC7, 0x80), (0xC8, 0x8A), (0xC9, 0x90),
    (0xCA, 0x88), (0xCB, 0x89), (0xCC, 0x8D), (0xCD, 0xA1), (0xCE, 0x8C), (0xCF, 0x8B),
    (0xD1, 0xA5), (0xD2, 0x96), (0xD3, 0xA2), (0xD4, 0x93), (0xD6, 0x99), (0xD9, 0x97),
    (0xDA, 0xA3), (0xDB, 0x96), (0xDC, 0x9A), (0xDF, 0xE1), (0xE0, 0x85), (0xE1, 0xA0),
    (0xE2, 0x83), (0xE4, 0x84), (0xE5, 0x86), (0xE6, 0x91), (0xE7, 0x87), (0xE8, 0x8A),
    (0xE9, 0x82), (0xEA, 0x88), (0xEB, 0x89), (0xEC, 0x8D), (0xED, 0xA1), (0xEE, 0x8C),
    (0xEF, 0x8B), (0xF0, 0xEB), (0xF1, 0xA4), (0xF2, 0x95), (0xF3, 0xA2), (0xF4, 0x93),
    (0xF6, 0x94), (0xF7, 0xF6), (0xF8, 0xED), (0xF9, 0x97), (0xFA, 0xA3), (0xFB, 0x96),
    (0xFC, 0x81), (0xFF, 0x98),
]

# KOI8-R bytes whose characters code page 866 lacks take the 866 bytes left over, so that the
# translation is one-to-one.
KOI8_R_EXTRA = {0x93: 0xF4, 0x97: 0xF7, 0x98: 0xF3, 0x99: 0xF2, 0x9B: 0xF5, 0x9D: 0xFD,
                0x9F: 0xF6, 0xBF: 0xFC}

# HP Roman-8's lira sign and em dash have no twin in code page 850: they take the pound sign
# and the soft hyphen.
ROMAN8_EXTRA = {0xAF: 0x9C, 0xF6: 0xF0}


def decode_table(encoding):
    """Byte -> character for every byte 0x80-0xFF that the codec decodes."""
    table = {}
    for b in range(0x80, 0x100):
        try:
            table[b] = bytes([b]).decode(encoding)
        except UnicodeDecodeError:
            pass
    return table


def same_character(unix_enc, dos_enc, first, skip=(), extra=None):
    """Pairs (unix, dos) for the Unix bytes from `first` up whose character the DOS code page
    holds, in Unix byte order; `skip` bytes are left out, `extra` pairs go in at their place."""
    unix = decode_table(unix_enc)
    dos = {c: b for b, c in decode_table(dos_enc).items()}
    extra = extra or {}
    pairs = []
    for u in range(first, 0x100):
        if u in skip:
            continue
        if u in extra:
            assert unix.get(u) not in dos, (unix_enc, hex(u))
            pairs.append((u, extra[u]))
        elif u in unix and unix[u] in dos:
            pairs.append((u, dos[unix[u]]))
    return pairs


def check(condition, what):
    if not condition:
        sys.exit("gen_charcnv_tables: " + what)


def build():
    lists = []

    # Table A is given, not derived; it only ever names 437 bytes the Latin-1 byte looks like.
    check(len(ISO8859_1_TO_437) == 74, "table A must have 74 pairs")
    lists.append(("kIso8859_1To437", "ISO 8859-1 to code page 437 (look-alikes where 437 lacks "
                  "the character)", ISO8859_1_TO_437))

    latin1 = same_character("latin-1", "cp850", 0xA0)
    check(len(latin1) == 96 and len({d for _, d in latin1}) == 96,
          "ISO 8859-1 to 850 must be 96 one-to-one pairs")
    lists.append(("kIso8859_1To850", "ISO 8859-1 to code page 850", latin1))

    # The soft hyphen and the degree sign stay unmapped.
    latin2 = same_character("iso8859-2", "cp852", 0xA0, skip=(0xAD, 0xB0))
    check(len(latin2) == 94, "ISO 8859-2 to 852 must have 94 pairs")
    lists.append(("kIso8859_2To852", "ISO 8859-2 to code page 852 (not the soft hyphen and the "
                  "degree sign)", latin2))

    cyrillic = same_character("iso8859-5", "cp866", 0x80)
    expected = ([(u, u - 0x30) for u in range(0xB0, 0xE0)] + [(u, u) for u in range(0xE0, 0xF0)]
                + [(0xA1, 0xF0), (0xF1, 0xF1), (0xA4, 0xF2), (0xF4, 0xF3), (0xA7, 0xF4),
                   (0xF7, 0xF5), (0xAE, 0xF6), (0xFE, 0xF7), (0xF0, 0xFC), (0xA0, 0xFF)])
    check(len(cyrillic) == 74 and sorted(cyrillic) == sorted(expected),
          "ISO 8859-5 to 866 must be the 74 stated pairs")
    lists.append(("kIso8859_5To866", "ISO 8859-5 to code page 866", cyrillic))

    # The no-break space, the degree, plus-minus, superscript two and middle dot stay unmapped.
    greek = same_character("iso8859-7", "cp737", 0x80, skip=(0xA0, 0xB0, 0xB1, 0xB2, 0xB7))
    check(len(greek) == 67, "ISO 8859-7 to 737 must have 67 pairs")
    lists.append(("kIso8859_7To737", "ISO 8859-7 to code page 737 (the Greek letters)", greek))

    koi8 = same_character("koi8-r", "cp866", 0x80, extra=KOI8_R_EXTRA)
    check(len(koi8) == 128 and len({d for _, d in koi8}) == 128,
          "KOI8-R to 866 must be 128 one-to-one pairs")
    lists.append(("kKoi8RTo866", "KOI8-R to code page 866 (one-to-one)", koi8))

    roman8 = same_character("hp-roman8", "cp850", 0x80, extra=ROMAN8_EXTRA)
    check(len(roman8) == 89, "HP Roman-8 to 850 must have 89 pairs")
    back = {}
    for u, d in roman8:
        back[d] = u
    check(back[0x9C] == 0xBB, "code page 850 0x9C must map back to Roman-8 0xBB")
    lists.append(("kRoman8To850", "HP Roman-8 to code page 850", roman8))
    return lists


def render(lists):
    out = ["// Generated by tools/gen_charcnv_tables.py from Python's codecs; do not edit.",
           "// Unix byte to DOS byte, applied in this order (the later pair decides the way back).",
           ""]
    for name, what, pairs in lists:
        out.append("// %s: %d pairs." % (what, len(pairs)))
        out.append("constexpr CharPair %s[] = {" % name)
        for i in range(0, len(pairs), 6):
            row = ", ".join("{0x%02X, 0x%02X}" % p for p in pairs[i:i + 6])
            out.append("    " + row + ",")
        out.append("};")
        out.append("")
    return "\n".join(out)


def main():
    text = render(build())
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        with open(OUTPUT, encoding="ascii") as f:
            if f.read() != text:
                sys.exit("lib/charcnv_tables.inc is out of date: run tools/gen_charcnv_tables.py")
        return
    with open(OUTPUT, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main()
