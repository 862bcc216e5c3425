"""brisold end to end: pysnmp's notification originator and hand-made
messages to the real receiver on loopback, its programs judged by what a
recording script got, forwarding judged by pysnmp's notification receiver,
and the AgentX side under a real orvand master.

Usage: brisold_test.py BRISOLD ORVAND GALVESH GROUP, GROUP one of receive,
programs, chains, trapoid, auth, forward, agentx, daemon, demo. Exit 0 when
every check passed, 1 on a failure, 77 when a peer is missing."""

import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from brisold_testlib import (COLD_START, FAILURES, SKIP, SNMP_TRAP_OID0, SYS_UPTIME0,  # noqa: E402
                             Brisold, RawSender, check, free_port, notify, oid, raw_trap2,
                             raw_v1_trap, value, verdict, wait_until)

ALL_AUTH = "authcommunity log,execute,net public\n"
V3_USERS = ("createUser -e 0x8000aaaa0401020306 alice MD5 maplesyrup\n"
            "createUser alice MD5 maplesyrup\n")
SYS_NAME0 = "1.3.6.1.2.1.1.5.0"
MIBS_DIR = None
ENTERPRISE = "1.3.6.1.4.1.99"


def started(b, what):
    ok = b.ready()
    check("%s: started" % what, ok and b.proc.poll() is None, b.errors() + b.text())
    return ok


# ---- receive: versions, kinds, acknowledgement ----

def receive(brisold):
    config = ALL_AUTH + "authuser log,execute,net alice\n" + V3_USERS
    b = Brisold(brisold, config)
    try:
        if not started(b, "receive"):
            return
        cases = [
            # (what, version, kind, trap OID)
            ("v1 trap", "1", "trap", "1.3.6.1.4.1.99.0.7"),
            ("v2c trap", "2c", "trap", "1.3.6.1.4.1.99.0.8"),
            ("v2c inform", "2c", "inform", "1.3.6.1.4.1.99.0.9"),
            ("v3 authNoPriv MD5 trap", "3", "trap", "1.3.6.1.4.1.99.0.10"),
            ("v3 authNoPriv MD5 inform", "3", "inform", "1.3.6.1.4.1.99.0.11"),
        ]
        for what, version, kind, trap in cases:
            marker = "marker-%s" % trap.rsplit(".", 1)[1]
            err = notify(b.port, version, trap, [(SYS_NAME0, "s", marker)], kind=kind)
            check("%s: sent%s" % (what, " and acknowledged" if kind == "inform" else ""),
                  err is None, err)
            check("%s: printed" % what, b.wait_text(marker, 5), b.text()[-2000:])
        # v1 traps print in the fixed layout, with its header line.
        check("v1 trap: the plain layout names the enterprise and the type",
              "Enterprise Specific Trap (7)" in b.text(), b.text()[-2000:])
        # Informs are answered only when authorized.
        for what, version, kw in [("v2c inform, unknown community", "2c", {"community": "nosuch"}),
                                  ("v3 inform, wrong key", "3", {"phrase": "wrongphrase"})]:
            err = notify(b.port, version, "1.3.6.1.4.1.99.0.12", kind="inform", **kw)
            check("%s: not acknowledged" % what, err is not None, err)
        check("receive: still running", b.proc.poll() is None, b.errors())
    finally:
        b.cleanup()


# ---- programs ----

def program_input(brisold):
    """The input a program reads, exactly, for a v1 and a v2c trap."""
    config = ALL_AUTH + "traphandle default REC\n"
    b = Brisold(brisold, config)
    s = RawSender()
    try:
        if not started(b, "program input"):
            return
        via = "UDP: [127.0.0.1]:%d->[127.0.0.1]:%d" % (s.port, b.port)
        s.send(b.port, raw_trap2([(oid(SYS_UPTIME0), value("t", 12345)),
                                  (oid(SNMP_TRAP_OID0), oid("1.3.6.1.4.1.99.0.3")),
                                  (oid(SYS_NAME0), value("s", "plain"))], community="public"))
        b.wait_runs(1, 10)
        s.send(b.port, raw_v1_trap((1, 3, 6, 1, 4, 1, 99), "10.1.2.3", 6, 17, 12345,
                                   [(oid(SYS_NAME0), value("s", "plain"))]))
        b.wait_runs(2, 10)
        runs = b.runs_done()
        expected_v2 = "\n".join([via, via, ".1.3.6.1.2.1.1.3.0 0:0:02:03.45",
                                 ".1.3.6.1.6.3.1.1.4.1.0 .1.3.6.1.4.1.99.0.3",
                                 '.1.3.6.1.2.1.1.5.0 "plain"', ""])
        # The SNMPv2 form of the v1 trap, its community masked.
        expected_v1 = "\n".join([via, via, ".1.3.6.1.2.1.1.3.0 0:0:02:03.45",
                                 ".1.3.6.1.6.3.1.1.4.1.0 .1.3.6.1.4.1.99.0.17",
                                 '.1.3.6.1.2.1.1.5.0 "plain"',
                                 ".1.3.6.1.6.3.18.1.3.0 10.1.2.3",
                                 '.1.3.6.1.6.3.18.1.4.0 "********"',
                                 ".1.3.6.1.6.3.1.1.4.3.0 .1.3.6.1.4.1.99", ""])
        check("v2c: the program's input, exactly", len(runs) >= 1 and runs[0][1] == expected_v2,
              repr(runs[:1]))
        check("v1: the program's input, exactly, community masked",
              len(runs) >= 2 and runs[1][1] == expected_v1, repr(runs[1:2]))
        check("the community never reaches a program",
              all("public" not in r[1] for r in runs), repr(runs))
    finally:
        s.close()
        b.cleanup()


def program_words(brisold):
    """Arguments are split by the configuration's word rule, never by a
    shell; received values reach the program escaped, one line each."""
    config = (ALL_AUTH + 'traphandle 1.3.6.1.4.1.99.0.1 REC a "b c"\n'
              "traphandle 1.3.6.1.4.1.99.0.2 REC echo x; touch DIR/F1\n"
              "traphandle default REC\n")
    b = Brisold(brisold, config)
    try:
        if not started(b, "program words"):
            return
        notify(b.port, "2c", "1.3.6.1.4.1.99.0.1")
        check("argv is [a, b c]", b.wait_runs(1) and b.runs_done()[0][0] == ["a", "b c"],
              repr(b.runs_done()))
        notify(b.port, "2c", "1.3.6.1.4.1.99.0.2")
        b.wait_runs(2)
        runs = b.runs_done()
        check("a ';' in the command is a word, not a shell's",
              len(runs) >= 2 and runs[1][0] == ["echo", "x;", "touch", b.path("F1")],
              repr(runs[1:]))
        long_value = "L" * 300
        hostile = [("1.3.6.1.4.1.99.1.1", "s", "one\ntwo"),
                   ("1.3.6.1.4.1.99.1.2", "s", "$(touch %s)" % b.path("F2")),
                   ("1.3.6.1.4.1.99.1.3", "s", long_value)]
        notify(b.port, "2c", "1.3.6.1.4.1.99.0.5", hostile)
        b.wait_runs(3)
        stdin = b.runs_done()[2][1] if len(b.runs_done()) >= 3 else ""
        lines = stdin.split("\n")
        # Two address lines, sysUpTime, snmpTrapOID, three values, and the
        # empty text after the last line feed.
        check("each value one line", len(lines) == 8 and lines[-1] == "", repr(lines))
        by_oid = {line.split(" ", 1)[0]: line for line in lines if line.startswith(".")}
        check("a line feed in a value arrives escaped",
              "\n" not in by_oid.get(".1.3.6.1.4.1.99.1.1", "\n")
              and "one" in by_oid.get(".1.3.6.1.4.1.99.1.1", "")
              and "two" in by_oid.get(".1.3.6.1.4.1.99.1.1", ""), repr(by_oid))
        check("$(...) arrives as text", "$(touch" in by_oid.get(".1.3.6.1.4.1.99.1.2", ""),
              repr(by_oid))
        check("a 300-byte value arrives whole on its line",
              long_value in by_oid.get(".1.3.6.1.4.1.99.1.3", ""), repr(by_oid))
        time.sleep(0.5)
        check("no shell ran: neither file was made",
              not os.path.exists(b.path("F1")) and not os.path.exists(b.path("F2")))
    finally:
        b.cleanup()


def program_stalls(brisold):
    """A program that ends unread, or sleeps without reading a large input,
    holds up nothing: the next trap is handled at once and nobody is left a
    zombie."""
    config = (ALL_AUTH + "traphandle 1.3.6.1.4.1.99.0.1 /bin/true\n"
              "traphandle 1.3.6.1.4.1.99.0.2 /bin/sleep 60\n"
              "traphandle default REC\n")
    b = Brisold(brisold, config)
    s = RawSender()
    try:
        if not started(b, "program stalls"):
            return
        # Far more than a pipe takes: the writer has to wait on the reader.
        big = [(oid("1.3.6.1.2.1.1.%d.0" % n), value("s", bytes(range(1, 32)) * 400))
               for n in range(1, 5)]
        for n, (what, trap) in enumerate([("exits unread", "1.3.6.1.4.1.99.0.1"),
                                          ("sleeps 60 s unread", "1.3.6.1.4.1.99.0.2")]):
            s.send(b.port, raw_trap2([(oid(SYS_UPTIME0), value("t", 1)),
                                      (oid(SNMP_TRAP_OID0), oid(trap))] + big))
            s.send(b.port, raw_trap2([(oid(SYS_UPTIME0), value("t", 1)),
                                      (oid(SNMP_TRAP_OID0), oid("1.3.6.1.4.1.99.0.9"))]))
            # The old road waited 5 s on the program before the next trap.
            check("a program that %s: the next trap is handled at once" % what,
                  b.wait_runs(n + 1, 2.5), repr(b.runs_done()))
        check("no zombie children", wait_until(lambda: not b.zombies(), 5), b.zombies())
        check("still running", b.proc.poll() is None, b.errors())
    finally:
        s.close()
        b.cleanup()


def programs(brisold):
    program_input(brisold)
    program_words(brisold)
    program_stalls(brisold)


# ---- chains ----

def chains(brisold):
    config = (
        # Execute only under enterprises: elsewhere authorization ends it all.
        "authcommunity execute public default .1.3.6.1.4.1\n"
        "traphandle 1.3.6.1.4.1.100* REC T100\n"
        "traphandle 1.3.6.1.4.1.100.9* REC T100.9\n"
        "traphandle 1.3.6.1.4.1.200.* REC S200\n"
        "traphandle 1.3.6.1.4.1.300 REC E300-first\n"
        "traphandle 1.3.6.1.4.1.300 REC E300-second\n"
        "traphandle default REC D\n")
    b = Brisold(brisold, config)
    try:
        if not started(b, "chains"):
            return
        cases = [
            # (what, version, trap OID, labels that run, in order)
            ("subtree: the OID itself", "2c", "1.3.6.1.4.1.100", ["T100"]),
            ("subtree: below it", "2c", "1.3.6.1.4.1.100.1.2", ["T100"]),
            ("the longer subtree is met first", "2c", "1.3.6.1.4.1.100.9.1", ["T100.9"]),
            ("a v1 trap's OID: enterprise, 0, specific", "1", "1.3.6.1.4.1.100.9.0.5",
             ["T100.9"]),
            ("strict subtree: not the OID itself", "2c", "1.3.6.1.4.1.200", ["D"]),
            ("strict subtree: below it", "2c", "1.3.6.1.4.1.200.4", ["S200"]),
            ("same OID: registration order", "2c", "1.3.6.1.4.1.300",
             ["E300-first", "E300-second"]),
            ("exact OID: not below it", "2c", "1.3.6.1.4.1.300.1", ["D"]),
            ("no entry: the default chain", "2c", "1.3.6.1.4.1.500.1", ["D"]),
            ("unauthorized (result 4): nothing runs", "2c", COLD_START, []),
        ]
        expected = 0
        for n, (what, version, trap, labels) in enumerate(cases):
            mark = "case-%d" % n
            notify(b.port, version, trap, [(SYS_NAME0, "s", mark)])
            expected += len(labels)
        b.wait_runs(expected, 10)
        time.sleep(1.0)  # would a run that should not happen come late
        runs = b.runs_done()
        for n, (what, version, trap, labels) in enumerate(cases):
            mark = '"case-%d"' % n
            got = [r[0][0] for r in runs if mark in r[1]]
            # Same-OID order needs the start order; the others any order.
            ok = got == labels if len(labels) > 1 else sorted(got) == sorted(labels)
            check("chains: %s" % what, ok, "ran %r" % got)
        # The unauthorized inform is not answered.
        err = notify(b.port, "2c", COLD_START, kind="inform")
        check("chains: an inform that authorization drops is not answered", err is not None, err)
    finally:
        b.cleanup()


# ---- snmpTrapOID.0 of the wrong kind ----

def trapoid(brisold):
    b = Brisold(brisold, ALL_AUTH + "traphandle default REC\n")
    s = RawSender()
    try:
        if not started(b, "trapoid"):
            return
        cases = [
            ("snmpTrapOID.0 as a 600-byte OCTET STRING",
             [(oid(SYS_UPTIME0), value("t", 1)), (oid(SNMP_TRAP_OID0), value("s", "A" * 600))]),
            ("snmpTrapOID.0 as a 1000-byte OCTET STRING, third",
             [(oid(SYS_UPTIME0), value("t", 1)), (oid(SYS_NAME0), value("s", "x")),
              (oid(SNMP_TRAP_OID0), value("s", "B" * 1000))]),
            ("only sysUpTime.0", [(oid(SYS_UPTIME0), value("t", 1))]),
            ("no varbinds", []),
        ]
        handled = 0
        for what, varbinds in cases:
            before = b.text().count("Cannot find TrapOID in TRAP2 PDU")
            s.send(b.port, raw_trap2(varbinds))
            check("%s: dropped with the message" % what,
                  wait_until(lambda: b.text().count("Cannot find TrapOID in TRAP2 PDU") > before,
                             5), b.text()[-1000:])
            s.send(b.port, raw_trap2([(oid(SYS_UPTIME0), value("t", 1)),
                                      (oid(SNMP_TRAP_OID0), oid(COLD_START))]))
            handled += 1
            check("%s: the next trap is handled" % what, b.wait_runs(handled, 5),
                  b.errors()[-1000:])
        check("no program ran for the bad ones", len(b.runs_done()) == handled)
    finally:
        s.close()
        b.cleanup()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--tools", "--mibs", "--data"):
        parser.add_argument(option)
    parser.add_argument("programs", nargs=4)
    opts = parser.parse_args()
    brisold, orvand, galvesh, group = opts.programs
    global MIBS_DIR
    MIBS_DIR = opts.mibs
    groups = {"receive": lambda: receive(brisold), "programs": lambda: programs(brisold),
              "chains": lambda: chains(brisold), "trapoid": lambda: trapoid(brisold),
              "auth": lambda: auth(brisold), "forward": lambda: forward(brisold),
              "agentx": lambda: agentx(brisold, orvand), "daemon": lambda: daemon(brisold),
              "demo": lambda: demo(brisold, galvesh)}
    result = groups[group]()
    if result == SKIP:
        return SKIP
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
