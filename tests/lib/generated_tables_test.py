#!/usr/bin/env python3
"""The checked-in generated tables are what their generators make from Python's codecs:
lib/charcnv_tables.inc (tools/gen_charcnv_tables.py), data/codepages/*.txt
(tools/gen_codepages.py) and data/maps/*.txt (tools/gen_mappings.py). Run by ctest with the build directory as the argument."""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

failed = 0
TOOLS = ("gen_charcnv_tables.py", "gen_codepages.py", "gen_mappings.py")
for tool in TOOLS:
    result = subprocess.run([sys.executable, os.path.join(ROOT, "tools", tool), "--check"],
                            capture_output=True, text=True)
    ok = result.returncode == 0
    failed += not ok
    print("%s: %s %s" % (tool, "up to date" if ok else "STALE", result.stderr.strip()))
print("%d passed, %d failed" % (len(TOOLS) - failed, failed))
sys.exit(1 if failed else 0)
