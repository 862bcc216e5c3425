"""Tables that orvand keeps from its configuration: "table" and "add_row"
lines over the test MIB VL-DATASET-MIB (a read-create table with a
RowStatus column), read and written by pysnmp's manager.

Usage: orvand_dataset_test.py ORVAND MIB_DIR FIXTURE_MIB_DIR. Exit 0 when
every check passed, 1 on a failure, 77 without pysnmp.
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from orvand_test import SKIP, Orvand, check, verdict, free_port  # noqa: E402

try:
    from pysnmp.hlapi import (CommunityData, ContextData, Integer32, ObjectIdentity, ObjectType,
                              OctetString, SnmpEngine, bulkCmd, getCmd,
                              nextCmd, setCmd)
    from pysnmp.proto import rfc1905
    from orvand_stack_test import started, stop
    from pysnmp_common import first_result as result, local_target as target, oid_key as key
    from pysnmp_common import walk_rows
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

TABLE = "1.3.6.1.3.2929.1.1"
ENTRY = TABLE + ".1"
LABEL, COUNT, STATUS = 3, 4, 5
NOT_WRITABLE, WRONG_TYPE, WRONG_VALUE, INCONSISTENT_VALUE = 17, 7, 10, 12

CONFIG = """rocommunity public 127.0.0.1
rwcommunity private 127.0.0.1
table VL-DATASET-MIB::vlDsTable
add_row VL-DATASET-MIB::vlDsTable 2 "bb" "second" 20 1
add_row VL-DATASET-MIB::vlDsTable 1 "zz" "first" 10 1
add_row VL-DATASET-MIB::vlDsTable 1 "a" "first-a" 11 1
add_row VL-DATASET-MIB::vlDsTable 3 "c" "short" 30
add_row VL-DATASET-MIB::vlDsTable 4 "d" "long" 40 1 extra words
add_row VL-DATASET-MIB::vlNoTable 5 "e" "none" 50 1
table VL-DATASET-MIB::vlDsTable
table VL-DATASET-MIB::vlDsScalar
table .7.3
table VL-DATASET-MIB::vlNoSuchName
"""

# The configuration reader's warnings, by line of CONFIG.
WARNINGS = [
    (7, "missing a data value. All columns must be specified.", "  can't find value for column 4"),
    (8, "extra data value. Too many columns specified.", "  extra data 'extra words'"),
    (9, "Unknown table trying to add a row", None),
    (10, "duplicate table definition", None),
    (11, "can't instatiate table since it doesn't appear to be a proper table (no children)",
     None),
    (12, "can't instatiate table since I can't find mib information about it", None),
    (13, "can't instatiate table since I can't parse the table name", None),
]


def index(number, name):
    return "%d.%d.%s" % (number, len(name), ".".join(str(ord(c)) for c in name))


def cell(column, number, name):
    return "%s.%d.%s" % (ENTRY, column, index(number, name))


def get(port, *names):
    return result(getCmd(SnmpEngine(), CommunityData("public", mpModel=1), target(port),
                         ContextData(), *[ObjectType(ObjectIdentity(n)) for n in names]))


def set_(port, *pairs):
    return result(setCmd(SnmpEngine(), CommunityData("private", mpModel=1), target(port),
                         ContextData(), *[ObjectType(ObjectIdentity(n), v) for n, v in pairs]))


def walk(port, bulk=False):
    engine, auth, start = SnmpEngine(), CommunityData("public", mpModel=1), ObjectType(
        ObjectIdentity(TABLE))
    gen = (bulkCmd(engine, auth, target(port), ContextData(), 0, 5, start,
                   lexicographicMode=False) if bulk else
           nextCmd(engine, auth, target(port), ContextData(), start, lexicographicMode=False))
    return walk_rows(gen, 200)


def absent(value):
    return value.tagSet == rfc1905.noSuchInstance.tagSet


def status_of(port, number, name):
    _, _, vbs = get(port, cell(STATUS, number, name))
    return vbs[0][1] if vbs else None


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    binary, mib_dir, fixture_dir = (os.path.abspath(a) for a in sys.argv[1:])
    port = free_port()
    agent = Orvand(binary, CONFIG, ["-f", "-Le", "-C", "-c", "orvand.conf",
                                    "udp:127.0.0.1:%d" % port], port=port,
                   extra_env={"MIBDIRS": mib_dir + ";" + fixture_dir,
                              "MIBS": "+VL-DATASET-MIB"})
    try:
        check("agent listening", started(agent))

        # Rows from the configuration, walked in index order whatever the
        # order of the lines; the short line's row is not there.
        rows = walk(port)
        names = [n for n, _ in rows] if isinstance(rows, list) else []
        check("walk: strictly increasing",
              names and all(key(a) < key(b) for a, b in zip(names, names[1:])), "%r" % rows)
        order = [(1, "a"), (1, "zz"), (2, "bb"), (4, "d")]
        check("walk: the labels in index order",
              rows[:4] == [(cell(LABEL, n, s), v) for (n, s), v in
                           zip(order, ["first-a", "first", "second", "long"])], "%r" % rows)
        check("walk: three columns of four rows", len(names) == 12, "%r" % names)
        check("walk: GETBULK gives the same", walk(port, bulk=True) == rows)

        # Errors of the SET machine, one case a row.
        cases = [
            ("a read-only column: notWritable", [(cell(COUNT, 1, "a"), Integer32(5))],
             NOT_WRITABLE),
            ("an INTEGER into a string column: wrongType", [(cell(LABEL, 1, "a"), Integer32(5))],
             WRONG_TYPE),
            ("createAndGo on an existing row: inconsistentValue",
             [(cell(STATUS, 1, "a"), Integer32(4))], INCONSISTENT_VALUE),
            ("active on a row the same SET creates: inconsistentValue",
             [(cell(STATUS, 9, "new"), Integer32(1))], INCONSISTENT_VALUE),
            ("createAndWait on an existing row: inconsistentValue",
             [(cell(STATUS, 2, "bb"), Integer32(5))], INCONSISTENT_VALUE),
        ] + [("row status %d: wrongValue" % v, [(cell(STATUS, 1, "a"), Integer32(v))],
              WRONG_VALUE) for v in (0, 3, 7)]
        for what, pairs, want in cases:
            ind, status, _ = set_(port, *pairs)
            check("SET " + what, ind is None and status == want, "%s %s" % (ind, status))
        check("refused SETs left the rows as they were", walk(port) == rows)

        # A writable column takes a new value.
        ind, status, _ = set_(port, (cell(LABEL, 1, "a"), OctetString("renamed")))
        _, _, vbs = get(port, cell(LABEL, 1, "a"))
        check("SET of a label: read back", status == 0 and vbs and str(vbs[0][1]) == "renamed",
              "%s %s %r" % (ind, status, vbs))

        # createAndGo reads active, createAndWait notInService; one SET
        # making two rows makes both.
        for number, name, ask, reads in ((7, "x", 4, 1), (8, "y", 5, 2)):
            ind, status, _ = set_(port, (cell(STATUS, number, name), Integer32(ask)))
            value = status_of(port, number, name)
            check("row status %d creates the row, which reads %d" % (ask, reads),
                  status == 0 and value is not None and not absent(value) and int(value) == reads,
                  "%s %s %r" % (ind, status, value))
        ind, status, _ = set_(port, (cell(STATUS, 10, "p"), Integer32(4)),
                              (cell(LABEL, 10, "p"), OctetString("tenth")),
                              (cell(STATUS, 11, "q"), Integer32(4)))
        _, _, vbs = get(port, cell(STATUS, 10, "p"), cell(LABEL, 10, "p"), cell(STATUS, 11, "q"))
        check("one SET creating two rows: both there, with the label given",
              status == 0 and len(vbs) == 3 and not any(absent(v) for _, v in vbs)
              and int(vbs[0][1]) == 1 and str(vbs[1][1]) == "tenth" and int(vbs[2][1]) == 1,
              "%s %s %r" % (ind, status, vbs))

        # destroy takes the row away.
        ind, status, _ = set_(port, (cell(STATUS, 7, "x"), Integer32(6)))
        value = status_of(port, 7, "x")
        later = walk(port)
        check("destroy: the row is gone",
              status == 0 and value is not None and absent(value)
              and not any(n.endswith("." + index(7, "x")) for n, _ in later),
              "%s %s %r" % (ind, status, value))
        # Rows made by SET have no count: that column skips them.
        kept = [(1, "a"), (1, "zz"), (2, "bb"), (4, "d"), (8, "y"), (10, "p"), (11, "q")]
        check("destroy: the other rows stay",
              isinstance(later, list)
              and [n for n, _ in later if n.startswith("%s.%d." % (ENTRY, STATUS))]
              == [cell(STATUS, n, s) for n, s in kept], "%r" % later)
    finally:
        code, _, err = stop(agent)
        agent.cleanup()
    check("agent ended cleanly on TERM", code == 0, err)
    lines = err.splitlines()
    for line, text, detail in WARNINGS:
        want = "orvand.conf: line %d: Warning: %s" % (line, text)
        at = lines.index(want) if want in lines else -1
        check("line %d warns %r" % (line, text), at >= 0, err)
        if detail is not None:
            check("line %d says %r" % (line, detail),
                  at >= 0 and at + 1 < len(lines) and lines[at + 1] == detail, err)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
