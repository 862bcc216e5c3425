#!/usr/bin/python3
"""Holds the display-hint renderings of our table against pysnmp's.

    compare_hints_with_pysnmp.py RENDERINGS DIRECTORY...

Each line of RENDERINGS names a convention of a module found in the
directories, a value and the text RFC 2579 gives it; its last field is
whether pysnmp's prettyPrint gives the same: "=", or "differs:" and how.
Every line is checked against pysnmp, so that a row saying pysnmp agrees
does, and a row saying it differs still does.

Exit status: 0 all as recorded, 1 differences, 77 without pysnmp or the
module files.
"""

import os
import re
import sys


def hint_of(dirs, module, convention):
    for d in dirs:
        path = os.path.join(d, module)
        if not os.path.isfile(path):
            continue
        with open(path, errors="replace") as f:
            text = f.read()
        m = re.search(r"^\s*%s\s*::=\s*TEXTUAL-CONVENTION(.*?)SYNTAX" % re.escape(convention),
                      text, re.S | re.M)
        if m:
            h = re.search(r'DISPLAY-HINT\s*"([^"]*)"', m.group(1))
            return h.group(1) if h else None
    return None


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    try:
        from pyasn1.type import univ
        from pysnmp.smi import builder
    except ImportError:
        print("pysnmp not installed: skipped")
        return 77
    (tc,) = builder.MibBuilder().importSymbols("SNMPv2-TC", "TextualConvention")
    problems = []
    rows = 0
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            module, convention, value, expected, _, theirs = line.rstrip("\n").split("\t")
            hint = hint_of(sys.argv[2:], module, convention)
            if hint is None:
                print("no hint for %s::%s in %s: skipped" % (module, convention, sys.argv[2:]))
                return 77
            cls = type("Hinted", (tc, univ.OctetString), {"displayHint": hint})
            got = cls(bytes.fromhex(value)).prettyPrint()
            rows += 1
            if theirs == "=" and got != expected:
                problems.append("%s::%s %s (%s): pysnmp %r, ours %r"
                                % (module, convention, value, hint, got, expected))
            elif theirs != "=" and got == expected:
                problems.append("%s::%s %s (%s): pysnmp now agrees (%r); drop %r"
                                % (module, convention, value, hint, got, theirs))
    for p in problems:
        print(p)
    print("%d renderings, %d differences" % (rows, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
