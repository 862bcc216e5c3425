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
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from brisold_testlib import (COLD_START, FAILURES, SKIP, SNMP_TRAP_OID0, SYS_UPTIME0,  # noqa: E402
                             Brisold, RawSender, check, free_port, notify, oid, raw_trap2,
                             raw_v1_trap, stop, value, verdict, wait_until)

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


def program_flood(brisold):
    """A flood of notifications for a program that does not end starts no
    more than 128 processes at once."""
    b = Brisold(brisold, ALL_AUTH + "traphandle default /bin/sleep 60\n")
    s = RawSender()
    try:
        if not started(b, "program flood"):
            return
        trap = raw_trap2([(oid(SYS_UPTIME0), value("t", 1)),
                          (oid(SNMP_TRAP_OID0), oid(COLD_START))])
        for _ in range(140):
            s.send(b.port, trap)
            time.sleep(0.002)
        check("past 128 running programs no more start",
              b.wait_text("128 programs still running: /bin/sleep not started", 20),
              b.text()[-800:])
        check("at most 128 children", len(b.children()) <= 128, len(b.children()))
        check("still running", b.proc.poll() is None, b.errors())
    finally:
        s.close()
        b.cleanup()


def programs(brisold):
    program_input(brisold)
    program_words(brisold)
    program_stalls(brisold)
    program_flood(brisold)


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


# ---- authorization ----

def auth(brisold):
    users = "authuser log,execute alice\n" + V3_USERS
    refused = "This receiver will *NOT* accept any incoming notifications."
    disabled = "Warning: authorization is disabled"
    cases = [
        # (what, configuration, version, sender options, printed, program ran,
        #  start-up warning expected, start-up warning not expected)
        ("no access configuration", "", "2c", {}, False, False, refused, disabled),
        ("log only", "authcommunity log public\n", "2c", {}, True, False, None, refused),
        ("log,execute,net", ALL_AUTH, "2c", {}, True, True, None, refused),
        ("v1 under log,execute,net", ALL_AUTH, "1", {}, True, True, None, refused),
        ("v3 authuser", users, "3", {}, True, True, None, refused),
        ("wrong community", ALL_AUTH, "2c", {"community": "nosuch"}, False, False, None, None),
        ("wrong key", users, "3", {"phrase": "not the phrase"}, False, False, None, None),
        ("a user under another's rights", "authuser log,execute bob\n" + V3_USERS, "3", {},
         False, False, None, None),
        ("disableAuthorization", "disableAuthorization yes\n", "2c", {}, True, True, disabled,
         refused),
    ]
    for n, (what, config, version, kw, printed, ran, warning, no_warning) in enumerate(cases):
        b = Brisold(brisold, config + "traphandle default REC\n")
        try:
            if not started(b, what):
                continue
            mark = "auth-mark-%d" % n
            notify(b.port, version, "1.3.6.1.4.1.99.0.%d" % (n + 1), [(SYS_NAME0, "s", mark)],
                   **kw)
            got_print = b.wait_text(mark, 5 if printed else 1.5)
            got_run = b.wait_runs(1, 5 if ran else 0.5)
            check("authorization, %s: %s" % (what, "printed" if printed else "not printed"),
                  bool(got_print) == printed, b.text()[-1500:])
            check("authorization, %s: program %s" % (what, "ran" if ran else "did not run"),
                  bool(got_run) == ran, repr(b.runs_done()))
            if warning:
                check("authorization, %s: the warning at start-up" % what, warning in b.text(),
                      b.text()[-1500:])
            if no_warning:
                check("authorization, %s: no '%s'" % (what, no_warning),
                      no_warning not in b.text(), b.text()[-1500:])
            if not config:
                check("authorization, %s: the trap is dropped with its message" % what,
                      "No access configuration - dropping trap." in b.text(), b.text()[-1500:])
        finally:
            b.cleanup()


# ---- forwarding ----

class PysnmpReceiver:
    """tests/interop/notification_receiver.py: one JSON line per accepted
    notification."""

    def __init__(self, community="public"):
        script = os.path.join(HERE, "..", "interop", "notification_receiver.py")
        self.port = free_port()
        self.proc = subprocess.Popen(["/usr/bin/python3", script, "--port", str(self.port),
                                      "--community", community],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.ready = False
        import threading
        self.lock = threading.Lock()
        threading.Thread(target=self._read_out, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read_out(self):
        for line in iter(self.proc.stdout.readline, b""):
            with self.lock:
                self.lines.append(json.loads(line))

    def _read_err(self):
        for line in iter(self.proc.stderr.readline, b""):
            if b"listening on" in line:
                self.ready = True

    def wait_ready(self):
        return wait_until(lambda: self.ready, 15)

    def records(self):
        with self.lock:
            return list(self.lines)

    def wait_for(self, predicate, timeout=10):
        return wait_until(lambda: [r for r in self.records() if predicate(r)], timeout)

    def close(self):
        stop(self.proc, timeout=5)
        self.proc.stdout.close()
        self.proc.stderr.close()


def binding(record, name):
    for oid_, _, val in record.get("varbinds", []):
        if oid_ == name:
            return val
    return None


def has_mark(mark):
    return lambda r: any(v == mark for _, _, v in r.get("varbinds", []))


def forward(brisold):
    far = PysnmpReceiver(community="fwdsecret")
    b = None
    try:
        if not check("the far receiver listens", far.wait_ready()):
            return
        # The library's own directive, from the library's file beside it.
        b = Brisold(brisold, ALL_AUTH + "forward default 127.0.0.1:%d\n" % far.port,
                    args=[], snmp_conf="defCommunity fwdsecret\n")
        if not started(b, "forward"):
            return
        for what, version, pdu in [("v2c trap", "2c", "TRAP2"), ("v1 trap", "1", "TRAP")]:
            mark = "fwd-%s" % version
            notify(b.port, version, "1.3.6.1.4.1.99.0.4", [(SYS_NAME0, "s", mark)])
            got = far.wait_for(has_mark(mark))
            check("forward: a %s reaches the far receiver under the receiver's own community"
                  % what, got and got[0]["pdu"] == pdu and got[0]["security_name"] == "fwdsecret",
                  repr(far.records()))
    finally:
        if b is not None:
            b.cleanup()
        far.close()


# ---- AgentX: forwarding to the master, the log in the master's view ----

class Orvand:
    def __init__(self, binary, config):
        self.dir = __import__("tempfile").mkdtemp(prefix="brisold-orvand-")
        self.port = free_port()
        with open(os.path.join(self.dir, "orvand.conf"), "w") as f:
            f.write(config)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "SNMPCONFPATH": self.dir,
               "SNMP_PERSISTENT_DIR": os.path.join(self.dir, "persist"),
               "SNMP_IGNORE_WINDOWS_REGISTRY": "1",
               "VARLUNE_REGISTRY_DIR": os.path.join(self.dir, "registry"),
               "VARLUNE_EVENTLOG_FILE": os.path.join(self.dir, "events"), "MIBS": "",
               "MIBDIRS": ""}
        self.proc = subprocess.Popen([binary, "-f", "-Le", "-C", "-c", "orvand.conf",
                                      "udp:127.0.0.1:%d" % self.port], env=env, cwd=self.dir,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)

    def cleanup(self):
        stop(self.proc)
        self.proc.stderr.close()
        __import__("shutil").rmtree(self.dir, ignore_errors=True)


def walk(port, community, root):
    from pysnmp.hlapi import (CommunityData, ContextData, ObjectIdentity, ObjectType,
                              SnmpEngine, UdpTransportTarget, nextCmd)
    rows = []
    for err, status, _, vbs in nextCmd(SnmpEngine(), CommunityData(community),
                                       UdpTransportTarget(("127.0.0.1", port), timeout=1,
                                                          retries=1),
                                       ContextData(), ObjectType(ObjectIdentity(root)),
                                       lexicographicMode=False):
        if err or status:
            break
        rows.extend((str(n), v.prettyPrint()) for n, v in vbs)
    return rows


NLM_LOG_ENTRY = "1.3.6.1.2.1.92.1.3.1.1"
AGENTX_CLOSE = 2


def port_listens(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def agentx_kinds(data):
    """The PDU types in a stream of AgentX packets (20-byte headers, the
    payload length in either byte order by the network-byte-order flag)."""
    kinds, at = [], 0
    while at + 20 <= len(data):
        order = "big" if data[at + 2] & 0x10 else "little"
        length = int.from_bytes(data[at + 16:at + 20], order)
        kinds.append(data[at + 1])
        at += 20 + length
    return kinds
NLM_LIMIT0 = "1.3.6.1.2.1.92.1.1.1.0"


def agentx(brisold, orvand):
    if not shutil.which("socat"):
        print("skipped: socat not installed")
        return SKIP
    sink = PysnmpReceiver()
    master = None
    relay = None
    b = None
    try:
        if not check("the sink listens", sink.wait_ready()):
            return
        ax = free_port(socket.SOCK_STREAM)
        master = Orvand(orvand, "master agentx\nagentxsocket tcp:127.0.0.1:%d\n"
                        "trap2sink 127.0.0.1:%d public\nrocommunity public\n"
                        "view all included .1\nrocommunity nlm default -V all brisold\n"
                        % (ax, sink.port))
        # The subagent's bytes pass a relay that keeps a copy of them.
        relay_port = free_port(socket.SOCK_STREAM)
        dump = os.path.join(master.dir, "subagent.bin")
        relay = subprocess.Popen(["socat", "-r", dump, "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork"
                                  % relay_port, "TCP:127.0.0.1:%d" % ax],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: port_listens(relay_port), 5)
        b = Brisold(brisold, ALL_AUTH + "forward default agentx\nagentxPingInterval 1\n",
                    args=["-f", "-C", "-c", "brisold.conf", "-n", "-Lo", "-x",
                          "tcp:127.0.0.1:%d" % relay_port, "udp:127.0.0.1:%d" % free_port()])
        b.port = int(b.command[-1].rsplit(":", 1)[1])
        if not started(b, "agentx"):
            return
        registered = wait_until(lambda: walk(master.port, "nlm", "1.3.6.1.2.1.92.1.1"), 20)
        if not check("the receiver's log answers through the master in context brisold",
                     registered, master.proc.poll()):
            return
        mark = "agentx-v1"
        notify(b.port, "1", "1.3.6.1.4.1.99.0.17", [(SYS_NAME0, "s", mark)])
        got = sink.wait_for(has_mark(mark))
        check("forward default agentx: a v1 trap reaches the master's sink in its SNMPv2 form",
              got and got[0]["pdu"] == "TRAP2"
              and binding(got[0], SNMP_TRAP_OID0) == "1.3.6.1.4.1.99.0.17", repr(sink.records()))
        check("forward default agentx: the community goes masked",
              got and binding(got[0], "1.3.6.1.6.3.18.1.4.0") in (None, "********"),
              repr(got[:1]))
        notify(b.port, "2c", "1.3.6.1.4.1.99.0.18", [(SYS_NAME0, "s", "agentx-v2c")])
        check("forward default agentx: a v2c trap as well",
              sink.wait_for(has_mark("agentx-v2c")), repr(sink.records()))
        rows = walk(master.port, "nlm", NLM_LOG_ENTRY)
        ids = [v for n, v in rows if n.startswith(NLM_LOG_ENTRY + ".9.")]
        check("nlmLogTable through the master holds both notifications",
              "1.3.6.1.4.1.99.0.17" in ids and "1.3.6.1.4.1.99.0.18" in ids, repr(rows[:40]))
        # A stop while the subagent session is open: the main thread closes
        # it, once.
        status = b.stop(10)
        check("SIGTERM with the subagent connected: exit 0", status == 0,
              "%r %s" % (status, b.errors()[-2000:]))
        check("the master runs on", master.proc.poll() is None)
        time.sleep(0.5)
        kinds = agentx_kinds(open(dump, "rb").read() if os.path.exists(dump) else b"")
        check("the subagent closed its session with a Close PDU on the way out",
              kinds and kinds[-1] == AGENTX_CLOSE, repr(kinds))
    finally:
        if relay is not None and relay.poll() is None:
            relay.kill()
            relay.wait()
        if b is not None:
            b.cleanup()
        if master is not None:
            master.cleanup()
        sink.close()


# ---- the daemon ----

def run_to_end(brisold, args, config="", timeout=20):
    b = Brisold(brisold, config, args=["-C", "-c", "brisold.conf"] + args if args != ["-H"]
                else args)
    try:
        status = b.finish(timeout)
        return status, b.text(), b.errors()
    finally:
        b.cleanup()


def options(brisold):
    usage = "Usage:  brisold [-register] [-quiet] [OPTIONS] [LISTENING ADDRESSES]"
    cases = [
        # (arguments, exit status, stream, texts it holds, texts it lacks)
        (["-h"], 0, "err", [usage, "-t\t\t\tPrevent traps from being logged to syslog"], []),
        (["--help"], 0, "err", [usage], []),
        (["-v"], 0, "out", ["\nVARLUNE Version:  "], []),
        (["--version"], 0, "out", ["\nVARLUNE Version:  "], []),
        # -D's tokens are no option letters: "p" ending "-Dtrap" takes no word.
        (["-Dtrap", "--version"], 0, "out", ["\nVARLUNE Version:  "], []),
        (["-P"], 1, "err", ["Warning: -P option has been withdrawn; use -f -Le instead\n"], []),
        (["-o", "file"], 1, "err",
         ["Warning: -o option has been withdrawn; use -Lf <file> instead\n"], []),
        (["-S"], 1, "err", ["Warning: -S option has been withdrawn; use -Ls <facility> instead\n"],
         []),
        (["-s"], 1, "err", ["Warning: -s option has been withdrawn; use -Lsd instead\n"], []),
        (["-e"], 1, "err", ["invalid option: -e\n", usage], []),
        (["-g", "x"], 1, "err", ["invalid option: -g\n"], []),
        (["-u", "x"], 1, "err", ["invalid option: -u\n"], []),
        (["-Z"], 1, "err", ["invalid option: -Z\n", usage], []),
        (["-x"], 1, "err", [usage], ["invalid option"]),
        (["-Oz"], 1, "err", ["Unknown output option passed to -O: z\n", usage], []),
        (["-Lz"], 1, "err", [usage], []),
        (["-H"], 0, "err", ["Configuration directives understood:\n", "  traphandle",
                            "  forward", "  brisoldAddr",
                            "  authcommunity", "  createUser"], []),
    ]
    for args, status, stream, present, absent in cases:
        got, out, err = run_to_end(brisold, args)
        text = out if stream == "out" else err
        check("%s: exit %d" % (" ".join(args), status), got == status, "%r %s" % (got, err[-500:]))
        for t in present:
            check("%s: says %r" % (" ".join(args), t[:60]), t in text, text[-1500:])
        for t in absent:
            check("%s: does not say %r" % (" ".join(args), t), t not in text, text[-1500:])


def formats(brisold):
    cases = [
        # (-F argument, version, text expected, text not expected)
        ("FMTA v=%s\\n", "2c", "FMTA v=1\n", None),
        ("FMTA v=%s\\n", "1", "FMTA v=0\n", None),
        ("print2=FMTB v=%s\\n", "2c", "FMTB v=1\n", None),
        # Only the v2 format is set: a v1 trap keeps the plain layout.
        ("print2=FMTB v=%s\\n", "1", "Enterprise Specific Trap (3)", "FMTB"),
    ]
    for arg, version, expected, unexpected in cases:
        b = Brisold(brisold, ALL_AUTH, args=["-f", "-C", "-c", "brisold.conf", "-n", "-Lo", "-X",
                                             "-F", arg, "udp:127.0.0.1:PORT"])
        try:
            if not started(b, "-F %s" % arg):
                continue
            notify(b.port, version, "1.3.6.1.4.1.99.0.3")
            ok = b.wait_text(expected, 5)
            check("-F %s, v%s: prints %r" % (arg, version, expected), ok, b.text()[-800:])
            if unexpected:
                check("-F %s, v%s: not %r" % (arg, version, unexpected),
                      unexpected not in b.text(), b.text()[-800:])
        finally:
            b.cleanup()


def print_switches(brisold):
    """-a leaves authenticationFailure traps out of the print handler; -t
    and "doNotLogTraps" touch only the syslog handler."""
    auth_failure = "1.3.6.1.6.3.1.1.5.5"
    cases = [
        # (extra options, version, trap OID, printed)
        ([], "1", auth_failure, True),
        (["-a"], "1", auth_failure, False),
        (["-a"], "1", COLD_START, True),
        (["-t"], "2c", auth_failure, True),
    ]
    for extra, version, trap, printed in cases:
        b = Brisold(brisold, ALL_AUTH, args=["-f", "-C", "-c", "brisold.conf", "-n", "-On", "-Lo",
                                             "-X"] + extra + ["udp:127.0.0.1:PORT"])
        try:
            if not started(b, " ".join(extra) or "no switch"):
                continue
            notify(b.port, version, trap)
            what = "%s, %s v%s" % (" ".join(extra) or "no switch", trap, version)
            got = b.wait_text("TRAP, SNMP v1" if version == "1" else trap,
                              5 if printed else 1.5)
            check("%s: %s" % (what, "printed" if printed else "not printed"),
                  bool(got) == printed, b.text()[-800:])
        finally:
            b.cleanup()


def listening(brisold):
    p1, p2, p3 = free_port(), free_port(), free_port()
    two = "brisoldAddr udp:127.0.0.1:%d\nbrisoldAddr udp:127.0.0.1:%d\n" % (p1, p2)
    cases = [
        # (what, configuration, listening words, list expected, ports that answer)
        ("two brisoldAddr lines: the later first", two, [],
         "udp:127.0.0.1:%d,udp:127.0.0.1:%d" % (p2, p1), [p1, p2]),
        ("listening words replace the configured list", two, ["udp:127.0.0.1:%d" % p3],
         "udp:127.0.0.1:%d" % p3, [p3]),
    ]
    for what, config, words, expected, ports in cases:
        b = Brisold(brisold, ALL_AUTH + config,
                    args=["-f", "-C", "-c", "brisold.conf", "-n", "-Lo", "-X", "-Dbrisold"] + words)
        try:
            if not started(b, what):
                continue
            check("%s: listens on %s" % (what, expected),
                  "brisold: listening on %s\n" % expected in b.text(), b.text()[:1500])
            for n, port in enumerate(ports):
                mark = "addr-%d" % port
                notify(port, "2c", "1.3.6.1.4.1.99.0.3", [(SYS_NAME0, "s", mark)])
                check("%s: port %d receives" % (what, port), b.wait_text(mark, 5))
        finally:
            b.cleanup()
    # Nothing configured: the protocol's port, on every address.
    b = Brisold(brisold, ALL_AUTH, args=["-f", "-C", "-c", "brisold.conf", "-Lo", "-X",
                                         "-Dbrisold"])
    try:
        check("no address given: udp:162", b.wait_text("brisold: listening on udp:162\n", 10),
              b.text()[:1500])
    finally:
        b.cleanup()


def pid_and_stop(brisold):
    b = Brisold(brisold, ALL_AUTH, args=["-f", "-C", "-c", "brisold.conf", "-Lo", "-X", "-p",
                                         "brisold.pid", "udp:127.0.0.1:PORT"])
    try:
        if started(b, "pid file"):
            with open(b.path("brisold.pid")) as f:
                check("the pid file holds the process id", f.read() == "%d\n" % b.proc.pid)
            # No traffic at all: the stop wakes the loop.
            check("SIGTERM without traffic: exit 0 at once", b.stop(3) == 0, b.errors())
            check("SIGTERM: the shut-down lines", b.wait_text("Stopping brisold\n", 5)
                  and "VARLUNE version" in b.text() and "Stopped." in b.text(), b.text())
    finally:
        b.cleanup()
    # A pid file path that is a link: never followed.
    def plant(folder):
        with open(os.path.join(folder, "victim"), "w") as f:
            f.write("keep\n")
        os.symlink(os.path.join(folder, "victim"), os.path.join(folder, "link.pid"))

    b = Brisold(brisold, ALL_AUTH, args=["-f", "-C", "-c", "brisold.conf", "-Lo", "-X", "-p",
                                         "link.pid", "udp:127.0.0.1:PORT"], prepare=plant)
    try:
        status = b.finish(20)
        check("a pid file path that is a symbolic link: exit 1", status == 1,
              b.text() + b.errors())
        with open(b.path("victim")) as f:
            check("the link's target is untouched", f.read() == "keep\n")
    finally:
        b.cleanup()


def taken_port(brisold):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    try:
        status, out, err = run_to_end(brisold, ["-f", "-Lo", "-X", "udp:127.0.0.1:%d" % port])
        check("a taken port: exit 1", status == 1, out + err)
        check("a taken port: the message", "couldn't open udp:127.0.0.1:%d -- errno" % port in out,
              out + err)
    finally:
        s.close()


def syslog_road(brisold):
    """Without a log destination the syslog handler writes each trap to the
    event log; "doNotLogTraps" with a number above 0 silences it."""
    cases = [
        # (directive, extra options, logged, text in the event log)
        ("doNotLogTraps yes", [], True, "syslog-mark"),
        ("doNotLogTraps 1", [], False, "syslog-mark"),
        ("", ["-t"], False, "syslog-mark"),
        ("", [], True, "syslog-mark"),
        # -F keyword=format sets that handler's format.
        ("", ["-F", "syslog=SYSFMT v=%s"], True, "SYSFMT v=1"),
    ]
    for line, extra, logged, mark_text in cases:
        b = Brisold(brisold, ALL_AUTH + line + "\n",
                    args=["-f", "-C", "-c", "brisold.conf", "-n", "-X"] + extra
                    + ["udp:127.0.0.1:PORT"])
        line = line or " ".join(extra)
        events = b.path("events")
        try:
            ready = wait_until(lambda: os.path.exists(events)
                               and "VARLUNE version" in open(events).read(), 10)
            if not check("%r: started" % line, ready):
                continue
            mark = "syslog-mark"
            notify(b.port, "2c", "1.3.6.1.4.1.99.0.3", [(SYS_NAME0, "s", mark)])
            got = wait_until(lambda: mark_text in open(events).read(), 5 if logged else 1.5)
            check("%r: the trap %s the event log" % (line or "no directive",
                                                   "reaches" if logged else "stays out of"),
                  bool(got) == logged, open(events).read()[-800:])
            check("%r: nothing on standard error" % line, b.errors() == "", b.errors())
        finally:
            b.cleanup()


def service_verbs(brisold):
    b = Brisold(brisold, "", args=["-register", "-quiet", "-p", "F"])
    try:
        check("-register -quiet: exit 0", b.finish() == 0, b.errors())
        hive = open(os.path.join(b.dir, "registry", "local_machine.txt")).read() \
            if os.path.exists(os.path.join(b.dir, "registry", "local_machine.txt")) else ""
        check("-register: the service is recorded under its name",
              "Varlune Trap Handler" in hive and "-service" in hive, hive[-800:])
        u = subprocess.run([b.command[0], "-unregister", "-quiet"], env=b.env, cwd=b.dir,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=20)
        check("-unregister -quiet: exit 0", u.returncode == 0, u.stderr)
        hive = open(os.path.join(b.dir, "registry", "local_machine.txt")).read()
        check("-unregister: the record is gone", "-service" not in hive, hive[-800:])
    finally:
        b.cleanup()


def daemon(brisold):
    options(brisold)
    formats(brisold)
    print_switches(brisold)
    listening(brisold)
    pid_and_stop(brisold)
    taken_port(brisold)
    syslog_road(brisold)
    service_verbs(brisold)


# ---- the README's demo, as a new user tries it ----

def readme_lines():
    readme = os.path.join(HERE, "..", "..", "README.md")
    lines = [line.strip() for line in open(readme).read().splitlines()]
    start = [line for line in lines if line.startswith("/usr/local/sbin/brisold ")]
    send = [line for line in lines if line.startswith("/usr/local/bin/galvesh ")]
    return (start[0] if start else None), (send[0] if send else None)


def demo(brisold, galvesh):
    import shlex
    start, send = readme_lines()
    if not check("the README shows the receiver's demo", start and send, (start, send)):
        return
    port = free_port()
    top = os.path.abspath(os.path.join(HERE, "..", ".."))

    def words(line, program):
        w = shlex.split(line.replace("1162", str(port)).rstrip("&").strip())
        return [program] + w[1:]

    # From the top of the source tree, as the README's paths are.
    env = {"PATH": "/usr/bin:/bin", "SNMP_IGNORE_WINDOWS_REGISTRY": "1"}
    import tempfile
    home = tempfile.mkdtemp(prefix="brisold-demo-")
    env.update(HOME=home, SNMP_PERSISTENT_DIR=os.path.join(home, "persist"),
               SNMPCONFPATH=home)
    proc = subprocess.Popen(words(start, brisold), cwd=top, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        os.set_blocking(proc.stdout.fileno(), False)
        seen = []

        def console():
            chunk = proc.stdout.read()
            if chunk:
                seen.append(chunk.decode(errors="replace"))
            return "".join(seen)

        check("the demo receiver starts", wait_until(lambda: "VARLUNE version" in console(), 10),
              console())
        g = subprocess.run(words(send, galvesh), cwd=top, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        check("galvesh as in the README: exit 0", g.returncode == 0, g.stderr)
        check("the coldStart shows on the console",
              wait_until(lambda: "1.3.6.1.6.3.1.1.5.1" in console() or "coldStart" in console(),
                         5), console())
    finally:
        stop(proc)
        proc.stdout.close()
        proc.stderr.close()
        shutil.rmtree(home, ignore_errors=True)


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
