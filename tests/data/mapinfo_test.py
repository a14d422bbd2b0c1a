#!/usr/bin/env python3
"""Runs the mapinfo tool on shipped maps and on damaged files; checks its lines and status.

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


def run(build, paths):
    result = subprocess.run([os.path.join(build, "mapinfo"), *paths], capture_output=True,
                            text=True, check=False)
    return result.returncode, result.stdout, result.stderr


def main(argv):
    build = argv[1]
    maps = os.path.join(build, "codepages")
    with open(os.path.join(maps, "unicode_map.850"), "rb") as f:
        good = f.read()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        def damaged(name, data):
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        # (files, exit status, standard output)
        cases = [
            ([os.path.join(maps, "unicode_map.850"), os.path.join(maps, "unicode_map.932"),
              os.path.join(maps, "unicode_map.ISO8859-7")], 0,
             "850         single-byte    256 mapped values\n"
             "932         two-byte      9800 mapped values\n"
             "ISO8859-7   single-byte    253 mapped values\n"),
            # Without the prefix the whole file name is the map's name.
            ([damaged("plain", good)], 0, "plain       single-byte    256 mapped values\n"),
            ([damaged("unicode_map.short", good[:-1])], 1,
             f"short       invalid: {SINGLE_BYTE_SIZE - 1} bytes, a map has "
             f"{SINGLE_BYTE_SIZE} or {TWO_BYTE_SIZE}\n"),
            ([damaged("unicode_map.long", good * 2)], 1,
             f"long        invalid: more than {TWO_BYTE_SIZE} bytes, a map has "
             f"{SINGLE_BYTE_SIZE} or {TWO_BYTE_SIZE}\n"),
            ([damaged("unicode_map.empty", b"")], 1,
             f"empty       invalid: 0 bytes, a map has {SINGLE_BYTE_SIZE} or {TWO_BYTE_SIZE}\n"),
            ([damaged("unicode_map.version", b"\x02\x80" + good[2:])], 1,
             "version     invalid: header does not match a single-byte map\n"),
            # A two-byte size with a single-byte header.
            ([damaged("unicode_map.form", good + bytes(TWO_BYTE_SIZE - SINGLE_BYTE_SIZE))], 1,
             "form        invalid: header does not match a two-byte map\n"),
            # A bad file among good ones: every file is still described.
            ([damaged("unicode_map.bad", b"x"), os.path.join(maps, "unicode_map.850")], 1,
             f"bad         invalid: 1 bytes, a map has {SINGLE_BYTE_SIZE} or {TWO_BYTE_SIZE}\n"
             "850         single-byte    256 mapped values\n"),
        ]
        for files, status, stdout in cases:
            got = run(build, files)[:2]
            if got != (status, stdout):
                failures.append(f"{files}: got {got!r}, expected {(status, stdout)!r}")

        missing = os.path.join(tmp, "missing")
        for files, status, stderr in [
            ([], 1, "Usage: mapinfo <file>...\n"),
            ([missing], 1, f"mapinfo: cannot read {missing}: No such file or directory\n"),
            ([tmp], 1, f"mapinfo: cannot read {tmp}: Is a directory\n"),
        ]:
            code, _, err = run(build, files)
            if (code, err) != (status, stderr):
                failures.append(f"{files}: got {(code, err)!r}, expected {(status, stderr)!r}")
    for failure in failures:
        print(f"FAIL {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
