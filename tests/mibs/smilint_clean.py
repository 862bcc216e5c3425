#!/usr/bin/python3
"""Runs libsmi's smilint at level 4 on module files and fails on any line it prints.

    smilint_clean.py IMPORT-DIRECTORY... -- MODULE-FILE...

smilint exits 0 whatever it finds, so its output is the verdict. Level 4
adds to the errors of level 3 the objects and notifications that no
conformance group holds. SMIPATH holds the folders of the module files and
the import directories. A line passes only when it is one of ALLOWED, and
every allowance must still be printed, so that a stale one is noticed.

Exit status: 0 clean, 1 findings, 77 when smilint or the import
directories are missing.
"""

import os
import re
import shutil
import subprocess
import sys

# What libsmi cannot be satisfied on, as (module, error name, the object it
# names or None):
# - an OBJECT IDENTIFIER index can carry no size restriction (libsmi itself
#   says "should but cannot"), and these tables are indexed by an OID;
# - SMIv2 keeps Opaque for compatibility only, and the load table carries
#   its float in an Opaque.
ALLOWED = [
    ("VARLUNE-AGENT-MIB", "index-element-no-size", "vlModuleOID"),
    ("VARLUNE-AGENT-MIB", "index-element-no-size", "tzCacheRootOID"),
    ("QEL-SNMP-MIB", "opaque-smiv2", None),
]


def main():
    args = sys.argv[1:]
    if "--" not in args:
        print(__doc__)
        return 2
    cut = args.index("--")
    imports, files = args[:cut], args[cut + 1:]
    if not files:
        print(__doc__)
        return 2
    if not shutil.which("smilint"):
        print("smilint not found (package smitools): skipped")
        return 77
    for d in imports:
        if not os.path.isdir(d):
            print("no module files in %s: skipped" % d)
            return 77
    path = []
    for f in files:
        d = os.path.dirname(os.path.abspath(f))
        if d not in path:
            path.append(d)
    env = dict(os.environ, SMIPATH=":".join(path + imports))

    problems = []
    seen = set()
    for f in files:
        module = os.path.basename(f)
        p = subprocess.run(["smilint", "-m", "-l", "4", f], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env=env, universal_newlines=True,
                           errors="replace")
        for line in p.stdout.splitlines():
            m = re.search(r"\{([-\w]+)\}[^`]*(?:`(\w+)')?", line)
            key = (module, m.group(1), m.group(2)) if m else None
            if key in ALLOWED:
                seen.add(key)
            else:
                problems.append(line)
    for key in ALLOWED:
        if key[0] in {os.path.basename(f) for f in files} and key not in seen:
            problems.append("%s: smilint no longer reports %s (%s); drop the allowance" % key)
    for line in problems:
        print(line)
    print("%d modules, %d findings" % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
