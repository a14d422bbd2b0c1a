#!/usr/bin/env python3
"""The layer order of ARCHITECTURE.md holds: no file includes a file of a higher layer.

Usage: layers_test.py <build-directory>   (the build directory is not used; the source tree is
found from this script's own place)

Reads the ```layers block of ARCHITECTURE.md (lines "<layer>: <facility> <file patterns>...",
bottom layer first; "*" matches within one name, "zelko/<name>.h" names a public header), places
every file under lib/, param/, orvex/, utils/ and tools/ and every public header under include/
in its layer, and follows each quoted #include ("zelko/..." to the public header, any other name
relative to the including file). Fails for a file that no entry places, for a file that two
facilities claim, for an include that names no file of the tree, and for every include of a
higher layer, naming the file, the line and both layers. Entries for files that do not exist yet
are fine.
"""

import fnmatch
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE_DIRS = ("lib", "param", "orvex", "utils", "tools")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
BLOCK = re.compile(r"^```layers\n(.*?)^```", re.M | re.S)


def public_path(name):
    """The tree path of a public header as the table and the includes name it."""
    return "include/" + name


def read_table():
    """[(layer index, layer, facility, [patterns])] in the order of the table."""
    with open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8") as f:
        match = BLOCK.search(f.read())
    if not match:
        sys.exit("ARCHITECTURE.md has no ```layers block")
    layers = []
    entries = []
    for number, line in enumerate(match.group(1).splitlines(), 1):
        if not line.strip():
            continue
        layer, sep, rest = line.partition(":")
        words = rest.split()
        if not sep or len(words) < 2:
            sys.exit(f"ARCHITECTURE.md layers line {number} is not '<layer>: <facility> <files>'")
        layer = layer.strip()
        if layer not in layers:
            layers.append(layer)
        elif layers[-1] != layer:
            sys.exit(f"ARCHITECTURE.md layers line {number}: layer {layer} is split")
        patterns = [public_path(p) if p.startswith("zelko") else p for p in words[1:]]
        entries.append((layers.index(layer), layer, words[0], patterns))
    return entries


def tree_files():
    files = []
    for top in SOURCE_DIRS:
        for directory, subdirs, names in os.walk(os.path.join(ROOT, top)):
            subdirs[:] = [d for d in subdirs if d != "__pycache__"]
            files += [os.path.relpath(os.path.join(directory, n), ROOT) for n in names]
    for directory, _, names in os.walk(os.path.join(ROOT, "include")):
        files += [os.path.relpath(os.path.join(directory, n), ROOT)
                  for n in names if n.endswith(".h")]
    return sorted(files)


def matches(path, pattern):
    # "*" stays within one name: the pattern and the path must have as many parts.
    return path.count("/") == pattern.count("/") and fnmatch.fnmatchcase(path, pattern)


def resolve(including, name):
    if name.startswith("zelko/") or name == "zelko.h":
        return public_path(name)
    return os.path.normpath(os.path.join(os.path.dirname(including), name))


def main():
    entries = read_table()
    failures = []
    place = {}
    for path in tree_files():
        claims = [e for e in entries if any(matches(path, p) for p in e[3])]
        facilities = {e[2] for e in claims}
        if not claims:
            failures.append(f"{path}: no entry of the layer table places it")
        elif len(facilities) > 1:
            failures.append(f"{path}: claimed by {', '.join(sorted(facilities))}")
        else:
            place[path] = claims[0]

    for path, (index, layer, facility, _) in sorted(place.items()):
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(path, match.group(1))
            if target not in place:
                if not os.path.exists(os.path.join(ROOT, target)):
                    failures.append(f"{path}:{number}: includes {match.group(1)}, "
                                    "which names no file of the tree")
                continue  # unplaced: reported above
            t_index, t_layer, t_facility, _ = place[target]
            if t_index > index:
                failures.append(f"{path}:{number}: {facility} (layer {layer}) includes "
                                f"{target}, {t_facility} (layer {t_layer}), a higher layer")

    for failure in failures:
        print(f"FAIL {failure}")
    print(f"{len(place)} files placed in {len({e[1] for e in entries})} layers, "
          f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
