#!/usr/bin/env python3
"""Runs the README's walk-through "Walk-through: code page 1252" as it stands, on a fresh
install of the build tree: its commands in one shell, in an empty directory, with `prefix` set
to the install (the one line of the README that names the installed tree), `client.c` as the
README shows it, and the output compared with the output the README shows.

Usage: readme_walkthrough_test.py <build-directory>
"""

import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import build_tree  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADING = "### Walk-through: code page 1252"
PREFIX_LINE = "prefix=/usr/local/zelko"
# The fenced blocks of the walk-through, in order: the commands, what they print, the client,
# the commands that build and run it, what it prints.
KINDS = ["sh", "", "c", "sh", ""]


def fail(message):
    sys.exit(f"FAILED: {message}")


def walkthrough_blocks():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    start = readme.find(HEADING)
    if start < 0:
        fail(f"README.md has no section {HEADING!r}")
    following = re.compile(r"^#{1,3} ", re.M).search(readme, start + len(HEADING))
    end = following.start() if following else len(readme)
    blocks = re.findall(r"^```(\w*)\n(.*?)^```$", readme[start:end], re.S | re.M)
    if [kind for kind, _ in blocks] != KINDS:
        fail(f"the walk-through's blocks are {[kind for kind, _ in blocks]}, expected {KINDS}")
    return [body for _, body in blocks]


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    if build_tree.is_sanitizer_build(build):
        print("sanitizer build: the walk-through runs in the normal tree only")
        return
    commands, printed, client, build_commands, client_printed = walkthrough_blocks()
    if not commands.startswith(PREFIX_LINE + "\n"):
        fail(f"the walk-through's commands do not begin with {PREFIX_LINE!r}")

    with tempfile.TemporaryDirectory(prefix="zelko-walkthrough-") as tmp:
        tmp = pathlib.Path(tmp)
        prefix = tmp / "prefix with space"
        result = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)],
                                capture_output=True, text=True, check=False)
        if result.returncode != 0:
            fail(f"cmake --install:\n{result.stdout}{result.stderr}")
        work = tmp / "work"
        work.mkdir()
        (work / "client.c").write_text(client, encoding="utf-8")
        script = ("prefix=" + shlex.quote(str(prefix)) + "\n" +
                  commands[len(PREFIX_LINE) + 1:] + build_commands)
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=work,
                                capture_output=True, check=False)
        out = result.stdout.decode("utf-8", "replace")
        err = result.stderr.decode("utf-8", "replace")
        if result.returncode != 0:
            fail(f"the walk-through's commands failed ({result.returncode}):\n{out}{err}")
        if out != printed + client_printed:
            fail(f"the walk-through printed\n{out}\nbut the README shows\n"
                 f"{printed + client_printed}")
        if err:
            fail(f"the walk-through wrote to standard error:\n{err}")
    print("the README walk-through runs as written")


if __name__ == "__main__":
    main()
