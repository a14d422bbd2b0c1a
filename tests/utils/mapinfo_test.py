#!/usr/bin/env python3
"""Runs the installed-to-be mapinfo command as a black box: each subcommand's output, exit
status and messages on shipped and damaged files, and its command line.

Usage: mapinfo_test.py <build-directory>
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import map_format  # noqa: E402

SINGLE_BYTE_SIZE = map_format.kSingleByteFileSize
TWO_BYTE_SIZE = map_format.kTwoByteFileSize
USAGE = ("Usage: mapinfo inspect <unicode map>...\n"
         "       mapinfo check <mapping text>...\n"
         "       mapinfo dump <unicode map>\n"
         "       mapinfo list [<directory>] [<client code page>...]\n")


def run(build, args):
    result = subprocess.run([os.path.join(build, "mapinfo"), *args], capture_output=True,
                            check=False)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def main(argv):
    build = argv[1]
    maps = os.path.join(build, "codepages")
    with open(os.path.join(maps, "unicode_map.850"), "rb") as f:
        good = f.read()
    failures = []

    def expect(args, status, stdout=None, stderr=""):
        got = run(build, args)
        want = (status, got[1] if stdout is None else stdout, stderr)
        if got != want:
            failures.append(f"mapinfo {' '.join(args)}:\n  got      {got!r}\n  expected {want!r}")
        return got

    with tempfile.TemporaryDirectory() as tmp:
        def damaged(name, data):
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        def compiled(name, text):
            source = damaged(name + ".txt", text.encode())
            out = os.path.join(tmp, "unicode_map." + name)
            subprocess.run([os.path.join(build, "cpforge"), name, source, out], check=True)
            return out

        # inspect: (files, exit status, standard output)
        empty = compiled("empty", "")
        one = compiled("one", "0x41 0x0041\n")
        renamed = damaged("unicode_map.1252", good)
        for files, status, stdout in [
            ([os.path.join(maps, "unicode_map.850"), os.path.join(maps, "unicode_map.932"),
              os.path.join(maps, "unicode_map.ISO8859-7")], 0,
             "850         single-byte    255 mapped values\n"
             "932         two-byte      9799 mapped values\n"
             "ISO8859-7   single-byte    252 mapped values\n"),
            # An empty map maps nothing: value 0 and U+0000 are not counted.
            ([empty, one], 0,
             "empty       single-byte      0 mapped values\n"
             "one         single-byte      1 mapped value\n"),
            # The stored name, whatever the file is called; a map file under another name is
            # refused by the library.
            ([damaged("plain", good)], 0, "850         single-byte    255 mapped values\n"),
            ([renamed], 1,
             "850         single-byte    255 mapped values\n"
             "            refused where it lies: unicode_map.1252 holds the map named \"850\"; "
             "the library loads it only under that name\n"),
            ([damaged("unicode_map.short", good[:-1])], 1,
             f"short       invalid: {SINGLE_BYTE_SIZE - 1} bytes, a map has "
             f"{SINGLE_BYTE_SIZE} or {TWO_BYTE_SIZE}\n"),
            ([damaged("unicode_map.long", good * 2)], 1,
             f"long        invalid: more than {TWO_BYTE_SIZE} bytes, a map has "
             f"{SINGLE_BYTE_SIZE} or {TWO_BYTE_SIZE}\n"),
            ([damaged("unicode_map.version", b"\x02\x80" + good[2:])], 1,
             "version     invalid: header does not match a single-byte map\n"),
            # A two-byte size with a single-byte header.
            ([damaged("unicode_map.form", good + bytes(TWO_BYTE_SIZE - SINGLE_BYTE_SIZE))], 1,
             "form        invalid: header does not match a two-byte map\n"),
            # A bad file among good ones: every file is still described.
            ([damaged("unicode_map.bad", b"x"), os.path.join(maps, "unicode_map.850")], 1,
             f"bad         invalid: 1 bytes, a map has {SINGLE_BYTE_SIZE} or {TWO_BYTE_SIZE}\n"
             "850         single-byte    255 mapped values\n"),
        ]:
            expect(["inspect", *files], status, stdout)

        missing = os.path.join(tmp, "missing")
        expect(["inspect", missing], 1, "",
               f"mapinfo: cannot read {missing}: No such file or directory\n")
        expect(["inspect", tmp], 1, "", f"mapinfo: cannot read {tmp}: Is a directory\n")

        # check: the exit status follows the verdict; problems go to standard output.
        clean = damaged("clean.txt", b"0x41 0x0041\n")
        comma = damaged("comma.txt", b"0x41,0x0041\n0x42 0x0042\n")
        expect(["check", clean], 0, "")
        expect(["check", comma, clean], 1,
               f"{comma}:1: warning: values separated by \",\"; cpforge separates values only "
               "with blanks and tabs and maps nothing here (it reads 0x41 alone)\n"
               f"{comma}: cpforge would not compile this text as it reads\n")
        expect(["check", missing], 1, "",
               f"mapinfo: cannot read {missing}: No such file or directory\n")
        expect(["check", tmp], 1, "", f"mapinfo: cannot read {tmp}: Is a directory\n")

        # dump: the text compiles to the same file; a file that no text gives is refused.
        dumped = damaged("dumped.txt", b"")
        code, text, _ = expect(["dump", os.path.join(maps, "unicode_map.932")], 0)
        with open(dumped, "w", encoding="ascii") as f:
            f.write(text)
        again = os.path.join(tmp, "again")
        subprocess.run([os.path.join(build, "cpforge"), "932", dumped, again], check=True)
        with open(again, "rb") as f, open(os.path.join(maps, "unicode_map.932"), "rb") as g:
            if f.read() != g.read():
                failures.append("mapinfo dump: the 932 text does not compile to the same map")
        padded = bytearray(good)
        padded[map_format.kNameOffset + 5] = ord("y")  # a byte after the name's NUL
        padded = damaged("unicode_map.padded", bytes(padded))
        expect(["dump", padded], 1, "",
               f"mapinfo: {padded}: no mapping text compiles to exactly this map: it holds "
               "what cpforge never writes\n")
        expect(["dump", damaged("unicode_map.x", b"x")], 1, "",
               f"mapinfo: {tmp}/unicode_map.x is not a Unicode map: 1 bytes, a map has "
               f"{SINGLE_BYTE_SIZE} or {TWO_BYTE_SIZE}\n")

        # list: a directory and client code pages; a missing directory.
        code, text, _ = expect(["list", maps], 0)
        if not text.startswith(f"Code page directory {maps}\n") or \
                "client code page 932\n  case table   codepage.932\n" not in text:
            failures.append(f"mapinfo list {maps}:\n{text}")
        expect(["list", maps, "1252", "932"], 0,
               "client code page 932\n"
               "  case table   codepage.932\n"
               "  Unicode map  unicode_map.932\n"
               "client code page 1252: code page 850 in its place, because codepage.1252 does "
               "not exist\n"
               "  case table   built into the library (850)\n"
               "  Unicode map  unicode_map.850\n")
        expect(["list", missing], 1, "",
               f"mapinfo: cannot read the directory {missing}: No such file or directory\n")

        # The command line.
        for args in [[], ["inspect"], ["check"], ["dump"], ["dump", clean, clean], ["frobnicate"],
                     ["list", maps, maps]]:
            expect(args, 1, "", USAGE)

    for failure in failures:
        print(f"FAIL {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
