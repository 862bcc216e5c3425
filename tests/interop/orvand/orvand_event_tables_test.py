"""The event MIB of the real orvand: its nine tables set and read over SNMP,
triggers that sample a pass script and fire events, and the rows that
survive a restart. On 127.0.0.1, free ports and temporary directories, with
pysnmp's manager and message types.

Usage: orvand_event_tables_test.py ORVAND GROUP, GROUP one of "tables" (the
SET rules and what each table shows), "firing" (events of triggers made
over SNMP) or "persistence". Exit 0 when every check passed, 1 on a
failure, 77 without pysnmp.
"""

import os
import shutil
import signal
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import SKIP, Orvand, Receiver, check, failures, free_port  # noqa: E402

try:
    from pyasn1.codec.ber import decoder
    from pysnmp.hlapi import (CommunityData, ContextData, ObjectIdentity, ObjectType,
                              SnmpEngine, UdpTransportTarget, UsmUserData, bulkCmd, setCmd,
                              usmHMACMD5AuthProtocol, usmNoPrivProtocol)
    from pysnmp.hlapi import Integer32, ObjectIdentifier, OctetString, Unsigned32
    from pysnmp.proto import api
    from orvand_notify_test import get, index, manager, request, start, started, stop, walk
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

MTE = "1.3.6.1.2.1.88.1"
TRIGGER, DELTA, EXISTENCE, BOOLEAN, THRESHOLD = (MTE + ".2.%d.1" % t for t in (2, 3, 4, 5, 6))
OBJECTS = MTE + ".3.1.1"
EVENT, NOTIFICATION, SET = (MTE + ".4.%d.1" % t for t in (2, 3, 4))
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
ACCESS = ("rocommunity public 127.0.0.1\n"
          "rwcommunity private 127.0.0.1\n")
NO_ERROR, WRONG_TYPE, WRONG_LENGTH, WRONG_VALUE = 0, 7, 8, 10
NO_CREATION, INCONSISTENT_VALUE = 11, 12
ACTIVE, NOT_IN_SERVICE, CREATE_AND_GO, CREATE_AND_WAIT, DESTROY = 1, 2, 4, 5, 6
TRUE, FALSE = 1, 2


def key(owner, name):
    """The index of trigger and event rows: owner with its length, the name
    IMPLIED."""
    return "%d.%s.%s" % (len(owner), index(owner), index(name))


def cell(table, column, owner, name):
    return "%s.%d.%s" % (table, column, key(owner, name))


def object_cell(column, owner, name, number):
    return "%s.%d.%d.%s.%d.%s.%d" % (OBJECTS, column, len(owner), index(owner), len(name),
                                     index(name), number)


def value(port, name):
    """The value read, None when absent (or the failure's text)."""
    got = get(port, name)
    return got if isinstance(got, str) else got[0][1]


def as_bytes(v):
    return None if v is None else bytes(v.asOctets())


def wait_until(predicate, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return predicate()


# ---- the tables ----

def tables(binary):
    agent = start(binary, ACCESS)
    port = agent.port
    t = lambda column, name, owner="o": cell(TRIGGER, column, owner, name)  # noqa: E731
    e = lambda column, name, owner="o": cell(EVENT, column, owner, name)  # noqa: E731
    try:
        check("tables: the agent answers", started(agent))
        # The rows the cases work on: active and waiting triggers and events;
        # the active trigger never samples (frequency 0).
        for label, varbinds in (
                ("trigger act", [(t(15, "act"), Integer32(CREATE_AND_GO)),
                                 (t(11, "act"), Unsigned32(0))]),
                ("trigger wait", [(t(15, "wait"), Integer32(CREATE_AND_WAIT))]),
                ("event ev", [(e(5, "ev"), Integer32(CREATE_AND_GO)),
                              (e(3, "ev"), OctetString(hexValue="c0"))]),
                ("event evw", [(e(5, "evw"), Integer32(CREATE_AND_WAIT))])):
            got = manager(port, *varbinds)
            check("tables: create %s" % label, got == NO_ERROR, "%r" % (got,))

        long_owner, long_name = "x" * 33, "n" * 33
        cases = [
            # (what, varbinds, error status)
            ("a 255-octet trigger comment", [(t(3, "wait"), OctetString("c" * 255))], NO_ERROR),
            ("a 256-octet trigger comment", [(t(3, "wait"), OctetString("c" * 256))],
             WRONG_LENGTH),
            ("a 32-octet event comment", [(e(2, "evw"), OctetString("c" * 32))], NO_ERROR),
            ("a 33-octet event comment", [(e(2, "evw"), OctetString("c" * 33))], WRONG_LENGTH),
            ("mteTriggerTest of 0 octets", [(t(4, "wait"), OctetString(""))], WRONG_LENGTH),
            ("mteTriggerTest of 2 octets", [(t(4, "wait"), OctetString("ab"))], WRONG_LENGTH),
            ("mteTriggerSampleType 3", [(t(5, "wait"), Integer32(3))], WRONG_VALUE),
            ("mteTriggerBooleanComparison 7",
             [(cell(BOOLEAN, 1, "o", "wait"), Integer32(7))], WRONG_VALUE),
            ("mteTriggerFrequency as INTEGER", [(t(11, "wait"), Integer32(5))], WRONG_TYPE),
            ("notReady", [(t(15, "wait"), Integer32(3))], WRONG_VALUE),
            ("createAndGo on an existing row", [(t(15, "wait"), Integer32(CREATE_AND_GO))],
             INCONSISTENT_VALUE),
            ("active on a missing row", [(t(15, "none"), Integer32(ACTIVE))],
             INCONSISTENT_VALUE),
            # An active trigger: only enabled and the status (not
            # notInService) change.
            ("frequency of an active trigger", [(t(11, "act"), Unsigned32(5))],
             INCONSISTENT_VALUE),
            ("enabled false on an active trigger", [(t(14, "act"), Integer32(FALSE))], NO_ERROR),
            ("notInService on an active trigger", [(t(15, "act"), Integer32(NOT_IN_SERVICE))],
             INCONSISTENT_VALUE),
            ("active again on an active trigger", [(t(15, "act"), Integer32(ACTIVE))], NO_ERROR),
            ("a delta column of an active trigger",
             [(cell(DELTA, 2, "o", "act"), Integer32(TRUE))], INCONSISTENT_VALUE),
            ("an existence column of an active trigger",
             [(cell(EXISTENCE, 3, "o", "act"), OctetString("x"))], INCONSISTENT_VALUE),
            ("a boolean column of an active trigger",
             [(cell(BOOLEAN, 2, "o", "act"), Integer32(1))], INCONSISTENT_VALUE),
            ("a threshold column of an active trigger",
             [(cell(THRESHOLD, 2, "o", "act"), Integer32(1))], INCONSISTENT_VALUE),
            # An active event: enabled changes, nothing else.
            ("comment of an active event", [(e(2, "ev"), OctetString("x"))], INCONSISTENT_VALUE),
            ("actions of an active event", [(e(3, "ev"), OctetString("x"))], INCONSISTENT_VALUE),
            ("notInService on an active event", [(e(5, "ev"), Integer32(NOT_IN_SERVICE))],
             INCONSISTENT_VALUE),
            ("a notification column of an active event",
             [(cell(NOTIFICATION, 2, "o", "ev"), OctetString("x"))], INCONSISTENT_VALUE),
            ("a set column of an active event",
             [(cell(SET, 3, "o", "ev"), Integer32(3))], INCONSISTENT_VALUE),
            ("enabled of an active event", [(e(4, "ev"), Integer32(TRUE))], NO_ERROR),
            # Rows that neither exist nor are made by the SET.
            ("destroy of a missing trigger", [(t(15, "none"), Integer32(DESTROY))], NO_CREATION),
            ("a column of a missing trigger", [(t(3, "none"), OctetString("x"))], NO_CREATION),
            ("a sub-table column of a missing trigger",
             [(cell(THRESHOLD, 2, "o", "none"), Integer32(1))], NO_CREATION),
            # Index values a record cannot hold are refused, never cut.
            ("a 33-octet trigger owner", [(t(15, "n", long_owner), Integer32(CREATE_AND_GO))],
             NO_CREATION),
            ("a 33-octet trigger name", [(t(15, long_name), Integer32(CREATE_AND_WAIT))],
             NO_CREATION),
            ("a trigger owner with a zero octet",
             [(t(15, "n", "o\0p"), Integer32(CREATE_AND_GO))], NO_CREATION),
            ("a 33-octet event owner", [(e(5, "n", long_owner), Integer32(CREATE_AND_GO))],
             NO_CREATION),
            ("a 33-octet objects owner",
             [(object_cell(5, long_owner, "s", 1), Integer32(CREATE_AND_GO))], NO_CREATION),
        ]
        for what, varbinds, want in cases:
            got = manager(port, *varbinds)
            check("tables: %s gives %d" % (what, want), got == want, "%r" % (got,))
        for what, name in (("a 33-octet owner", t(15, "n", long_owner)),
                           ("a 32-octet prefix of it", t(15, "n", long_owner[:32])),
                           ("a zero octet's prefix", t(15, "n", "o")),
                           ("a 33-octet event owner", e(5, "n", long_owner))):
            check("tables: no row for %s" % what, value(port, name) is None)

        # The first failure of a SET leaves no row behind: in RESERVE1 (a
        # bad value), and in ACTION (a sub-table column of the trigger the
        # same SET creates), where UNDO runs.
        for what, varbinds, want in (
                ("a bad comment", [(t(15, "r1"), Integer32(CREATE_AND_GO)),
                                   (t(3, "r1"), OctetString("c" * 256))], WRONG_LENGTH),
                ("a delta column", [(t(15, "r1"), Integer32(CREATE_AND_GO)),
                                    (cell(DELTA, 3, "o", "r1"), Integer32(2))], NO_CREATION),
                ("a boolean column, created waiting",
                 [(t(15, "r1"), Integer32(CREATE_AND_WAIT)),
                  (cell(BOOLEAN, 2, "o", "r1"), Integer32(4))], NO_CREATION),
                ("an event set column", [(e(5, "r1"), Integer32(CREATE_AND_GO)),
                                         (cell(SET, 3, "o", "r1"), Integer32(4))],
                 NO_CREATION),
                ("an object of a missing trigger",
                 [(object_cell(5, "o", "s", 1), Integer32(CREATE_AND_GO)),
                  (t(3, "none"), OctetString("x"))], NO_CREATION)):
            got = manager(port, *varbinds)
            check("tables: createAndGo with %s fails %d" % (what, want), got == want,
                  "%r" % (got,))
            # An event row left behind would not show (it is not valid):
            # the next case's createAndGo of the same index would then fail.
            check("tables: and leaves no row (%s)" % what, value(port, varbinds[0][0]) is None,
                  "%r" % (value(port, varbinds[0][0]),))
        got = manager(port, (t(15, "r1"), Integer32(CREATE_AND_GO)),
                      (t(11, "r1"), Unsigned32(0)))
        check("tables: a new createAndGo of that trigger works", got == NO_ERROR, "%r" % (got,))
        got = manager(port, (e(5, "r1"), Integer32(CREATE_AND_WAIT)))
        check("tables: and of that event", got == NO_ERROR, "%r" % (got,))
        got = manager(port, (object_cell(5, "o", "s", 1), Integer32(CREATE_AND_WAIT)))
        check("tables: and of that object", got == NO_ERROR, "%r" % (got,))

        # One SET creating a trigger with its columns: stored, valid, active.
        got = manager(port, (t(15, "go"), Integer32(CREATE_AND_GO)),
                      (t(3, "go"), OctetString("a\0b")),
                      (t(4, "go"), OctetString(hexValue="20")),
                      (t(6, "go"), ObjectIdentifier("1.3.6.1.2.1.1.3.0")),
                      (t(11, "go"), Unsigned32(0)))
        check("tables: createAndGo with columns", got == NO_ERROR, "%r" % (got,))
        row = [value(port, t(c, "go")) for c in (3, 4, 5, 6, 7, 11, 14, 15)]
        check("tables: its columns read back (a zero octet cuts the text)",
              [as_bytes(row[0]), as_bytes(row[1])] == [b"a", b"\x20"] and
              [int(row[2]), str(row[3]), int(row[4]), int(row[5]), int(row[6]), int(row[7])] ==
              [1, "1.3.6.1.2.1.1.3.0", FALSE, 0, FALSE, ACTIVE], "%r" % (row,))
        check("tables: the waiting trigger reads notInService",
              int(value(port, t(15, "wait"))) == NOT_IN_SERVICE)

        # What each sub-table shows. "wait" has no test bits and samples
        # absoluteValue; threshold values set now show once the bit is set.
        check("tables: threshold values of a trigger without the test",
              manager(port, (cell(THRESHOLD, 2, "o", "wait"), Integer32(10)),
                      (cell(THRESHOLD, 3, "o", "wait"), Integer32(-5))) == NO_ERROR)
        for table, columns in ((THRESHOLD, 15), (BOOLEAN, 7), (EXISTENCE, 6), (DELTA, 3)):
            check("tables: no row for it in %s" % table,
                  all(value(port, cell(table, c, "o", "wait")) is None
                      for c in range(1, columns + 1)))
        check("tables: a walk of the threshold table passes over it",
              not any(n.endswith(key("o", "wait")) for n, _ in walk(port, THRESHOLD)))
        check("tables: the threshold bit set",
              manager(port, (t(4, "wait"), OctetString(hexValue="20")),
                      (t(5, "wait"), Integer32(2))) == NO_ERROR)
        check("tables: the values set earlier show",
              [int(value(port, cell(THRESHOLD, c, "o", "wait"))) for c in (1, 2, 3)] ==
              [3, 10, -5])
        check("tables: deltaValue sampling gives a delta row",
              str(value(port, cell(DELTA, 1, "o", "wait"))) == SYS_UPTIME)
        walked = [n for n, _ in walk(port, THRESHOLD + ".1")]
        check("tables: a walk finds exactly the threshold trigger",
              walked == [cell(THRESHOLD, 1, "o", "go"), cell(THRESHOLD, 1, "o", "wait")],
              "%r" % (walked,))

        # The discontinuity marker moved away and back to sysUpTime.0.
        marker = cell(DELTA, 1, "o", "wait")
        for oid in ("1.3.6.1.2.1.1.9.1.4.1", SYS_UPTIME):
            got = manager(port, (marker, ObjectIdentifier(oid)))
            check("tables: the marker set to %s" % oid,
                  got == NO_ERROR and str(value(port, marker)) == oid,
                  "%r %r" % (got, value(port, marker)))

        # Events: a waiting event shows notInService; the action bits choose
        # the sub-table rows.
        check("tables: the waiting event reads notInService",
              int(value(port, e(5, "evw"))) == NOT_IN_SERVICE)
        for table, columns in ((NOTIFICATION, 3), (SET, 6)):
            check("tables: an event without actions has no row in %s" % table,
                  all(value(port, cell(table, c, "o", "evw")) is None
                      for c in range(1, columns + 1)))
        check("tables: the set action",
              manager(port, (e(3, "evw"), OctetString(hexValue="40")),
                      (cell(SET, 3, "o", "evw"), Integer32(-1))) == NO_ERROR)
        check("tables: shows its set row, not a notification row",
              int(value(port, cell(SET, 3, "o", "evw"))) == -1 and
              value(port, cell(NOTIFICATION, 1, "o", "evw")) is None)
        # GETBULK passes over the events without the set action as GETNEXT
        # does, repetition by repetition.
        bulk = []
        for indication, status, _, vbs in bulkCmd(
                SnmpEngine(), CommunityData("public", mpModel=1),
                UdpTransportTarget(("127.0.0.1", port), timeout=2, retries=1), ContextData(),
                0, 10, ObjectType(ObjectIdentity(SET + ".3")), lexicographicMode=False):
            if indication or status:
                bulk.append(("error", str(indication), int(status)))
                break
            bulk.extend((str(n), int(v)) for n, v in vbs)
        check("tables: a GETBULK of the set table finds the two set events",
              bulk == [(cell(SET, 3, "o", "ev"), 0), (cell(SET, 3, "o", "evw"), -1)],
              "%r" % (bulk,))
        check("tables: the active event shows both",
              value(port, cell(SET, 3, "o", "ev")) is not None and
              str(value(port, cell(NOTIFICATION, 1, "o", "ev"))) == "0.0")

        # Objects: columns of an active object are fixed; destroy removes it.
        obj = lambda c: object_cell(c, "o", "p", 0)  # noqa: E731
        got = manager(port, (obj(5), Integer32(CREATE_AND_GO)),
                      (obj(3), ObjectIdentifier("1.3.6.1.2.1.1.5.0")), (obj(4), Integer32(TRUE)))
        check("tables: an object row with index 0", got == NO_ERROR, "%r" % (got,))
        check("tables: reads back",
              [str(value(port, obj(3))), int(value(port, obj(4))), int(value(port, obj(5)))] ==
              ["1.3.6.1.2.1.1.5.0", TRUE, ACTIVE])
        for what, varbinds, want in (
                ("its ID", [(obj(3), ObjectIdentifier("1.3"))], INCONSISTENT_VALUE),
                ("its wildcard", [(obj(4), Integer32(FALSE))], INCONSISTENT_VALUE),
                ("notInService", [(obj(5), Integer32(NOT_IN_SERVICE))], INCONSISTENT_VALUE),
                ("destroy", [(obj(5), Integer32(DESTROY))], NO_ERROR)):
            got = manager(port, *varbinds)
            check("tables: an active object, %s gives %d" % (what, want), got == want,
                  "%r" % (got,))
        check("tables: the destroyed object is gone", value(port, obj(5)) is None)

        # A destroy beside columns of the same row, in this table and in a
        # sub-table: the row goes, and nothing writes into it afterwards.
        check("tables: a row to destroy",
              manager(port, (t(15, "doomed"), Integer32(CREATE_AND_WAIT))) == NO_ERROR)
        got = manager(port, (t(15, "doomed"), Integer32(DESTROY)),
                      (t(3, "doomed"), OctetString("x")),
                      (cell(BOOLEAN, 2, "o", "doomed"), Integer32(7)))
        check("tables: destroy with columns of the same row", got == NO_ERROR, "%r" % (got,))
        check("tables: the row is gone and the agent answers",
              value(port, t(15, "doomed")) is None and value(port, t(15, "wait")) is not None)
        got = manager(port, (t(15, "act"), Integer32(DESTROY)))
        check("tables: destroy of an active trigger", got == NO_ERROR and
              value(port, t(15, "act")) is None, "%r" % (got,))
        status, _, err = stop(agent)
        check("tables: the agent ends cleanly", status == 0, err[-500:])
    finally:
        agent.cleanup()


# ---- firing ----

VALUE = "1.3.6.1.4.1.2021.253.1"
NOTE = "1.3.6.1.4.1.2021.253.0.1"
BOTH = "1.3.6.1.4.1.2021.253.0.2"
SAMPLER = ("sampler", "sampler pass phrase")
# The pass script answers a GET of VALUE with the number in the file beside
# it, which the tests rewrite.
PASS_SCRIPT = """#!/bin/sh
here=$(dirname "$0")
if [ "$1" = "-g" ] && [ "${2#.}" = "%s" ]; then
    echo ".%s"
    echo integer
    cat "$here/value"
fi
""" % (VALUE, VALUE)


class Sampled:
    """A folder with the pass script and its value file."""

    def __init__(self, first):
        self.dir = tempfile.mkdtemp(prefix="orvand-event-")
        self.script = os.path.join(self.dir, "value.sh")
        with open(self.script, "w") as f:
            f.write(PASS_SCRIPT)
        os.chmod(self.script, stat.S_IRWXU)
        self.write(first)

    def write(self, number):
        # Renamed into place: the script never reads half a file.
        part = os.path.join(self.dir, "value.part")
        with open(part, "w") as f:
            f.write("%d\n" % number)
        os.rename(part, os.path.join(self.dir, "value"))

    def config(self):
        return "pass .1.3.6.1.4.1.2021.253 %s\n" % self.script

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def users_config(*users):
    return "".join("createUser %s MD5 \"%s\"\n" % u for u in users)


def v3set(port, user, *varbinds):
    """A SET as an SNMPv3 authNoPriv user: the error status, or the
    indication's text."""
    auth = UsmUserData(user[0], user[1], authProtocol=usmHMACMD5AuthProtocol,
                       privProtocol=usmNoPrivProtocol)
    indication, status, _, _ = next(setCmd(
        SnmpEngine(), auth, UdpTransportTarget(("127.0.0.1", port), timeout=2, retries=1),
        ContextData(), *[ObjectType(ObjectIdentity(n), v) for n, v in varbinds]))
    return str(indication) if indication else int(status)


def log_text(agent):
    try:
        with open(agent.path("orvand.log"), errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for_log(agent, text, after, timeout=15):
    """Whether the log gains `text` past offset `after`."""
    return wait_until(lambda: text in log_text(agent)[after:], timeout)


def debug_args(port):
    # Debug lines go to a file, which may outgrow a pipe.
    return ["-f", "-Lf", "orvand.log", "-C", "-c", "orvand.conf", "-Ddisman:event",
            "udp:127.0.0.1:%d" % port]


def make_trigger(port, user, name, columns, boolean):
    """A trigger made waiting, its columns and boolean test set (column,
    value pairs): the first error status of the steps, or 0."""
    steps = [[(cell(TRIGGER, 15, "o", name), Integer32(CREATE_AND_WAIT))] +
             [(cell(TRIGGER, c, "o", name), v) for c, v in columns],
             [(cell(BOOLEAN, c, "o", name), v) for c, v in boolean]]
    for step in steps:
        got = v3set(port, user, *step)
        if got != NO_ERROR:
            return got
    return NO_ERROR


def make_event(port, user, name, actions, columns):
    """An event made waiting with its action columns, then active."""
    steps = [[(cell(EVENT, 5, "o", name), Integer32(CREATE_AND_WAIT)),
              (cell(EVENT, 3, "o", name), OctetString(hexValue=actions))],
             [(cell(table, c, "o", name), v) for table, c, v in columns],
             [(cell(EVENT, 5, "o", name), Integer32(ACTIVE))]]
    for step in steps:
        got = v3set(port, user, *step) if step else NO_ERROR
        if got != NO_ERROR:
            return got
    return NO_ERROR


def firing(binary):
    sampled = Sampled(5)
    receiver = Receiver()
    port = free_port()
    config = (ACCESS + users_config(SAMPLER) +
              "rwuser sampler\n"
              "agentSecName sampler\n"
              "trap2sink 127.0.0.1:%d public\n" % receiver.port) + sampled.config()
    agent = Orvand(binary, config, debug_args(port), port=port)
    parked = cell(BOOLEAN, 2, "o", "parked")
    try:
        check("firing: the agent answers", started(agent))
        # "note" sends a notification; it starts disabled. "both" sends one
        # and then writes 77 into the parked trigger's boolean value.
        got = make_event(port, SAMPLER, "note", "80",
                         [(NOTIFICATION, 1, ObjectIdentifier(NOTE))])
        check("firing: event note", got == NO_ERROR, "%r" % (got,))
        got = make_event(port, SAMPLER, "both", "c0",
                         [(NOTIFICATION, 1, ObjectIdentifier(BOTH)),
                          (SET, 1, ObjectIdentifier(parked)), (SET, 3, Integer32(77))])
        check("firing: event both", got == NO_ERROR, "%r" % (got,))
        check("firing: event both enabled",
              v3set(port, SAMPLER, (cell(EVENT, 4, "o", "both"), Integer32(TRUE))) == NO_ERROR)
        check("firing: the parked trigger",
              make_trigger(port, SAMPLER, "parked", [(4, OctetString(hexValue="40"))],
                           [(2, Integer32(1))]) == NO_ERROR)
        for name, event in (("b1", "note"), ("b2", "both")):
            got = make_trigger(port, SAMPLER, name,
                               [(4, OctetString(hexValue="40")), (6, ObjectIdentifier(VALUE)),
                                (14, Integer32(TRUE))],
                               [(1, Integer32(5)), (2, Integer32(10)), (6, OctetString("o")),
                                (7, OctetString(event))])
            check("firing: trigger %s" % name, got == NO_ERROR, "%r" % (got,))
        # The status before the frequency in one SET: the trigger runs every
        # second, not at the frequency it had before.
        mark = len(log_text(agent))
        got = v3set(port, SAMPLER, (cell(TRIGGER, 15, "o", "b1"), Integer32(ACTIVE)),
                    (cell(TRIGGER, 11, "o", "b1"), Unsigned32(1)),
                    (cell(TRIGGER, 15, "o", "b2"), Integer32(ACTIVE)),
                    (cell(TRIGGER, 11, "o", "b2"), Unsigned32(1)))
        check("firing: the triggers started", got == NO_ERROR, "%r" % (got,))
        check("firing: a sample below the value arms the test",
              wait_for_log(agent, "Bool comparison: (5 > 10) 0", mark),
              log_text(agent)[mark:][-3000:])
        receiver.receive(0.5)
        mark = len(log_text(agent))
        sampled.write(20)
        check("firing: 20 > 10 fires both tests",
              wait_for_log(agent, "Firing boolean test", mark) and
              wait_until(lambda: log_text(agent)[mark:].count("Firing boolean test") >= 2, 10),
              log_text(agent)[mark:][-2000:])
        got = receiver.wait_for(lambda n: n[1].get("trapoid") == BOTH, 10)
        got += receiver.receive(1.5)
        trapoids = [d.get("trapoid") for _, d in got]
        check("firing: the enabled event sends", BOTH in trapoids, "%r" % (trapoids,))
        check("firing: the disabled event sends nothing", NOTE not in trapoids,
              "%r" % (trapoids,))
        check("firing: the set event wrote the parked trigger",
              wait_until(lambda: value(port, parked) is not None and
                         int(value(port, parked)) == 77, 10), "%r" % (value(port, parked),))
        # Armed again below the value, with the event now enabled.
        mark = len(log_text(agent))
        sampled.write(5)
        check("firing: armed again", wait_for_log(agent, "Bool comparison: (5 > 10) 0", mark))
        check("firing: note enabled",
              v3set(port, SAMPLER, (cell(EVENT, 4, "o", "note"), Integer32(TRUE))) == NO_ERROR)
        sampled.write(20)
        got = receiver.wait_for(lambda n: n[1].get("trapoid") == NOTE, 15)
        check("firing: the enabled event sends its notification",
              NOTE in [d.get("trapoid") for _, d in got], "%r" % (got,))
        status, _, err = stop(agent)
        check("firing: the agent ends cleanly", status == 0, err[-500:])
    finally:
        agent.cleanup()
        receiver.close()
        sampled.cleanup()


# ---- persistence ----

KEPT = "1.3.6.1.4.1.2021.253.0.3"
REFUSED = "1.3.6.1.4.1.2021.253.0.4"
# Sees and writes the event MIB only: not the object the triggers sample.
LIMITED = ("limited", "limited pass phrase")
# A comment that would plant a directive if it reached a line as it is.
EVIL = "a\nrocommunity evil"


class Home:
    """A configuration folder with the persistent folder on its search path,
    which the agent reads after its configuration (no -C)."""

    def __init__(self, config):
        self.dir = tempfile.mkdtemp(prefix="orvand-event-home-")
        self.persist = os.path.join(self.dir, "persist")
        os.mkdir(self.persist, 0o700)
        with open(os.path.join(self.dir, "orvand.conf"), "w") as f:
            f.write(config)

    def agent(self, binary, port):
        env = {"SNMPCONFPATH": "%s;%s" % (self.dir, self.persist),
               "SNMP_PERSISTENT_DIR": self.persist}
        return Orvand(binary, "", ["-f", "-Lf", "orvand.log", "-Ddisman:event",
                                   "udp:127.0.0.1:%d" % port], port=port, extra_env=env)

    def stored(self):
        path = os.path.join(self.persist, "orvand.conf")
        try:
            with open(path) as f:
                return f.read()
        except OSError:
            return ""

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def lines_of(text, keyword):
    return [line for line in text.splitlines() if line.split(" ", 1)[0] == keyword]


def refused_run(log, name):
    """Whether a run of the trigger logged a failed query: the object read
    as noSuchObject for a creator who may not see it, and sysUpTime.0 out
    of the creator's view too."""
    lines = log.splitlines()
    return any(line.endswith("Running trigger (%s)" % name) and
               any("failed to run mteTrigger" in later for later in lines[i + 1:i + 4])
               for i, line in enumerate(lines))


def persistence(binary):
    sampled = Sampled(0)
    receiver = Receiver()
    home = Home(ACCESS + users_config(SAMPLER, LIMITED) +
                "rwuser sampler\n"
                "rwuser limited auth .1.3.6.1.2.1.88\n"
                "agentSecName sampler\n"
                "trap2sink 127.0.0.1:%d public\n" % receiver.port + sampled.config())
    port = free_port()
    agent = home.agent(binary, port)
    again = None
    try:
        check("persistence: the agent answers", started(agent))
        # "pd": delta sampling with a boolean test (delta > 3) firing "pe".
        got = make_event(port, SAMPLER, "pe", "80", [(NOTIFICATION, 1, ObjectIdentifier(KEPT))])
        check("persistence: event pe", got == NO_ERROR, "%r" % (got,))
        check("persistence: enabled", v3set(port, SAMPLER, (cell(EVENT, 4, "o", "pe"),
                                                           Integer32(TRUE))) == NO_ERROR)
        got = make_trigger(port, SAMPLER, "pd",
                           [(3, OctetString("kept")), (4, OctetString(hexValue="40")),
                            (5, Integer32(2)), (6, ObjectIdentifier(VALUE)),
                            (11, Unsigned32(1)), (12, OctetString("o")),
                            (13, OctetString("ob")), (14, Integer32(TRUE))],
                           [(1, Integer32(5)), (2, Integer32(3)), (3, Integer32(TRUE)),
                            (4, OctetString("o")), (5, OctetString("bo")),
                            (6, OctetString("o")), (7, OctetString("pe"))])
        check("persistence: trigger pd", got == NO_ERROR, "%r" % (got,))
        # "lim", made by a user who cannot read the sampled object: its
        # test (value != 0, at start-up too) would fire at once otherwise.
        got = make_event(port, LIMITED, "le", "80",
                         [(NOTIFICATION, 1, ObjectIdentifier(REFUSED))])
        check("persistence: event le made by the limited user", got == NO_ERROR, "%r" % (got,))
        check("persistence: enabled", v3set(port, LIMITED, (cell(EVENT, 4, "o", "le"),
                                                           Integer32(TRUE))) == NO_ERROR)
        got = make_trigger(port, LIMITED, "lim",
                           [(3, OctetString(EVIL)), (4, OctetString(hexValue="40")),
                            (6, ObjectIdentifier(VALUE)),
                            (11, Unsigned32(1)), (14, Integer32(TRUE))],
                           [(1, Integer32(1)), (2, Integer32(0)), (3, Integer32(TRUE)),
                            (6, OctetString("o")), (7, OctetString("le"))])
        check("persistence: trigger lim made by the limited user", got == NO_ERROR,
              "%r" % (got,))
        got = v3set(port, SAMPLER, (cell(TRIGGER, 15, "o", "pd"), Integer32(ACTIVE)),
                    (cell(TRIGGER, 15, "o", "lim"), Integer32(ACTIVE)))
        check("persistence: both started", got == NO_ERROR, "%r" % (got,))
        # A SET of the trigger table asks for a save: the file is written
        # while the agent runs.
        check("persistence: the trigger lines are stored at once",
              wait_until(lambda: len(lines_of(home.stored(), "_mteTTable")) == 2, 10),
              home.stored())
        text = home.stored()
        expected = {
            "_mteTTable": ['_mteTTable "o" "pd" "kept" .%s 0x 0x 1 "o" "ob" 768' % VALUE,
                           '_mteTTable "o" "lim" 0x%s .%s 0x 0x 1 0x 0x 768' %
                           (EVIL.encode().hex(), VALUE)],
            "_mteTDTable": ['_mteTDTable "o" "pd" .%s 0 1' % SYS_UPTIME],
            "_mteTBlTable": ['_mteTBlTable "o" "pd" 37 3 "o" "bo" "o" "pe"',
                             '_mteTBlTable "o" "lim" 33 0 0x 0x "o" "le"'],
        }
        for keyword, want in expected.items():
            got = sorted(lines_of(text, keyword))
            check("persistence: %s lines field by field" % keyword, got == sorted(want),
                  "%r" % (got,))
        check("persistence: a line break in a comment starts no line of its own",
              lines_of(text, "rocommunity") == [], text)
        sessions = lines_of(text, "_mteTSession")
        # Owner, name, then the creator's SNMPv3 principal: version 3, USM,
        # authNoPriv, the user.
        check("persistence: a _mteTSession line per trigger, naming its creator",
              sorted(sessions) == ['_mteTSession "o" "lim" 3 3 2 "limited"',
                                   '_mteTSession "o" "pd" 3 3 2 "sampler"'],
              "%r" % (sessions,))
        # So does one of the objects table.
        got = v3set(port, SAMPLER, (object_cell(5, "o", "ob", 1), Integer32(CREATE_AND_GO)),
                    (object_cell(3, "o", "ob", 1), ObjectIdentifier(VALUE)))
        check("persistence: an object row", got == NO_ERROR, "%r" % (got,))
        check("persistence: its line is stored at once",
              wait_until(lambda: lines_of(home.stored(), "_mteOTable") ==
                         ['_mteOTable "o" "ob" 1 .%s 2' % VALUE], 10),
              "%r" % (lines_of(home.stored(), "_mteOTable"),))
        status, _, err = stop(agent)
        check("persistence: the agent ends cleanly", status == 0, err[-500:])

        # Restarted over the same files: "pd" samples again and fires on a
        # rise; "lim" keeps its creator's access and fires nothing.
        receiver.receive(0.5)
        again = home.agent(binary, port)
        check("persistence: the agent answers again", started(again))
        check("persistence: pd is back, active",
              value(port, cell(TRIGGER, 15, "o", "pd")) is not None and
              int(value(port, cell(TRIGGER, 15, "o", "pd"))) == ACTIVE)
        check("persistence: pd samples again",
              wait_for_log(again, "Running trigger (pd)", 0) and
              wait_for_log(again, "Bool comparison: (0 > 3) 0", 0), log_text(again)[-3000:])
        sampled.write(100)
        got = receiver.wait_for(lambda n: n[1].get("trapoid") == KEPT, 15)
        check("persistence: pd fires on the rise", KEPT in [d.get("trapoid") for _, d in got],
              "%r" % (got,))
        check("persistence: lim samples with its creator's access, and is refused",
              wait_until(lambda: refused_run(log_text(again), "lim"), 10),
              log_text(again)[-3000:])
        got += receiver.receive(2.0)
        check("persistence: lim fires nothing", REFUSED not in [d.get("trapoid") for _, d in got],
              "%r" % (got,))
        status, _, err = stop(again)
        check("persistence: the restarted agent ends cleanly", status == 0, err[-500:])
    finally:
        agent.cleanup()
        if again is not None:
            again.cleanup()
        receiver.close()
        sampled.cleanup()
        home.cleanup()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    groups = {"tables": tables, "firing": firing, "persistence": persistence}
    groups[group](binary)
    if failures:
        print("%d check(s) failed: %s" % (len(failures), ", ".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
