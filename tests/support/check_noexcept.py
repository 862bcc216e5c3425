#!/usr/bin/env python3
"""Lists the exported functions whose public declaration lacks
VARLUNE_NOEXCEPT: every entry of the C interface must keep exceptions in.

Usage: check_noexcept.py INCLUDE-DIR DIRECTORY-OF-NAME-LISTS [PENDING-LIST]

The names come from the export lists (one per line, '#' comments); the
declarations from the public headers. A listed name declared as a function
(not a variable) must carry the marker in every declaration. The names of
PENDING-LIST (same format) are still to be marked: they may lack it, and a
pending name that has it must leave the list. Exits 1 with the names that
break either rule, 0 otherwise."""

import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def names_in(path):
    names = set()
    with open(path) as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name:
                names.add(name)
    return names


def listed_names(folder):
    names = set()
    for entry in sorted(os.listdir(folder)):
        if entry.endswith(".txt"):
            names |= names_in(os.path.join(folder, entry))
    return names


def header_text(folder):
    parts = []
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(".h"):
                with open(os.path.join(root, name)) as f:
                    parts.append(f.read())
    text = "\n".join(parts)
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    # Preprocessor lines (a macro body may span several) are no declarations.
    text = re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", " ", text, flags=re.M)
    return text


def statements(text):
    """Top-level statements: the text between semicolons outside braces,
    with the bodies of records and inline functions dropped."""
    out, current, depth = [], [], 0
    for ch in text:
        if ch == "{":
            depth += 1
            if depth == 1:
                current.append(" ")
            continue
        if ch == "}":
            depth = max(depth - 1, 0)
            if depth == 0:
                # An inline function's body ends its statement.
                stmt = "".join(current)
                if ")" in stmt and not re.search(r"\b(struct|union|enum)\b", stmt):
                    out.append(stmt + " {}")
                    current = []
            continue
        if depth:
            continue
        if ch == ";":
            out.append("".join(current))
            current = []
        else:
            current.append(ch)
    return out


def declared_function(stmt):
    """The name of the function a statement declares, or None (a variable,
    a function pointer, a type)."""
    if "(" not in stmt or re.search(r"\btypedef\b", stmt):
        return None
    head = stmt[:stmt.index("(")].rstrip()
    match = re.search(r"([A-Za-z_][A-Za-z0-9_]*)$", head)
    if match is None:
        return None  # "(*name)": a pointer
    return match.group(1)


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__)
        return 2
    names = listed_names(argv[2])
    pending = names_in(argv[3]) if len(argv) == 4 else set()
    missing = set()
    found = set()
    for stmt in statements(header_text(argv[1])):
        name = declared_function(stmt)
        if name is None or name not in names:
            continue
        found.add(name)
        if "VARLUNE_NOEXCEPT" not in stmt:
            missing.add(name)
    status = 0
    lacking = missing - pending
    if lacking:
        print("exported functions declared without VARLUNE_NOEXCEPT:")
        for name in sorted(lacking):
            print("  " + name)
        status = 1
    done = (pending & found) - missing
    if done:
        print("marked now, to be taken off the pending list:")
        for name in sorted(done):
            print("  " + name)
        status = 1
    print("%d of %d exported functions carry VARLUNE_NOEXCEPT, %d pending"
          % (len(found) - len(missing), len(found), len(missing & pending)))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
