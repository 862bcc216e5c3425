"""The event MIB of the real orvand: triggers sampled every second through
the internal query session of an "agentSecName" user, over values that a
"pass" script of the test serves from a file the test rewrites, and
notifications caught by a receiver on pysnmp's message types.

Usage: orvand_event_test.py ORVAND GROUP, GROUP one of "threshold",
"values", "existence", "boolean", "directives" or "persistence". Exit 0
when every check passed, 1 on a failure, 77 without pysnmp.

Sampling is timed by the agent's alarms: every step waits for the pass
script to have served a value twice (so the run that saw it has ended)
or for a notification, with generous time-outs; nothing asserts on time.
"""

import json
import os
import shutil
import signal
import socket
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import SKIP, Orvand, check, failures, free_port  # noqa: E402

try:
    from pyasn1.codec.ber import decoder
    from pysnmp.proto import api
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

PYTHON = "/usr/bin/python3"
BASE = "1.3.6.1.4.1.99999"
SYSUPTIME = "1.3.6.1.2.1.1.3.0"
TRAP_OID = "1.3.6.1.6.3.1.1.4.1.0"
FIRED, RISING, FALLING = "1.3.6.1.2.1.88.2.0.1", "1.3.6.1.2.1.88.2.0.2", "1.3.6.1.2.1.88.2.0.3"
HOT = ["1.3.6.1.2.1.88.2.1.%d.0" % i for i in range(1, 6)]
SYSDESCR, SYSCONTACT, SYSNAME = "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.5.0"
WAIT = 20

# Serves the instances of values.json below BASE: -g exactly, -n the next
# one; every answer is logged as "OID VALUE" so the test knows what the
# agent has seen. A missing file serves nothing.
PASS_SCRIPT = """#!%s
import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
def key(o):
    return tuple(int(x) for x in o.strip(".").split("."))
try:
    with open(os.path.join(here, "values.json")) as f:
        values = json.load(f)
except (OSError, ValueError):
    sys.exit(0)
mode, name = sys.argv[1], sys.argv[2]
found = None
for o in sorted(values, key=key):
    if (mode == "-g" and key(o) == key(name)) or (mode == "-n" and key(o) > key(name)):
        found = o
        break
if found is None:
    sys.exit(0)
kind, value = values[found]
with open(os.path.join(here, "served.log"), "a") as f:
    f.write("%%s %%s\\n" %% (found, value))
print("." + found)
print(kind)
print(value)
""" % PYTHON

ACCESS = ("rocommunity public 127.0.0.1\n"
          "createUser ev MD5 \"event pass phrase\"\n"
          "rouser ev\n")


def dotted(value):
    return ".".join(str(x) for x in value)


def value_of(value):
    name = value.__class__.__name__
    if name in ("OctetString", "Opaque"):
        return value.asOctets().decode("latin-1")
    if name == "ObjectIdentifier" or name == "ObjectName":
        return dotted(value)
    if name in ("Null", "NoSuchObject", "NoSuchInstance", "EndOfMibView"):
        return None
    return int(value)


class EventReceiver:
    """SNMPv2c notifications: each a list of (oid, type name, value)."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.got = []

    def close(self):
        self.sock.close()

    def pump(self, timeout):
        end = time.time() + timeout
        while True:
            left = end - time.time()
            if left <= 0:
                return
            self.sock.settimeout(left)
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                return
            version = int(api.decodeMessageVersion(data))
            module = api.protoModules[version]
            message, _ = decoder.decode(data, asn1Spec=module.Message())
            pdu = module.apiMessage.getPDU(message)
            self.got.append([(dotted(n), v.__class__.__name__, value_of(v))
                             for n, v in module.apiPDU.getVarBinds(pdu)])
            # What is already waiting is read at once.
            end = min(end, time.time() + 0.1)

    def take(self):
        """The notifications received so far, now forgotten."""
        self.pump(0.1)
        got, self.got = self.got, []
        return got

    def wait(self, predicate, timeout=WAIT):
        """The notifications until one satisfies the predicate (all of them
        stay taken)."""
        end = time.time() + timeout
        seen = []
        while time.time() < end:
            self.pump(0.2)
            seen.extend(self.got)
            self.got = []
            if any(predicate(n) for n in seen):
                break
        return seen


def field(notification, name):
    for n, kind, value in notification:
        if n == name:
            return kind, value
    return None, None


def trap_oid(n):
    return field(n, TRAP_OID)[1]


def hot(n, i):
    """mteHotTrigger (1) .. mteHotValue (5) of a notification: its value."""
    return field(n, HOT[i - 1])[1]


def summary(notifications, trigger=None):
    """(notification OID, mteHotOID, mteHotValue) of the ones of a trigger."""
    return [(trap_oid(n), hot(n, 4), hot(n, 5)) for n in notifications
            if trigger is None or hot(n, 1) == trigger]


class EventAgent:
    """orvand with the test's pass script, a receiver and an optional
    persistent file written before it starts."""

    def __init__(self, binary, config, persist="", values=None, access=ACCESS,
                 sec_name="ev"):
        self.dir = tempfile.mkdtemp(prefix="orvand-event-")
        self.receiver = EventReceiver()
        self.marks = {}
        try:
            script = os.path.join(self.dir, "pass.py")
            with open(script, "w") as f:
                f.write(PASS_SCRIPT)
            os.chmod(script, 0o755)
            if values is not None:
                self.set(values)
            self.persist = os.path.join(self.dir, "persist")
            os.makedirs(self.persist, mode=0o700)
            if persist:
                with open(os.path.join(self.persist, "orvand.conf"), "w") as f:
                    f.write(persist)
            head = access + ("agentSecName %s\n" % sec_name if sec_name else "") + (
                "trap2sink 127.0.0.1:%d public\n"
                "pass .%s %s\n" % (self.receiver.port, BASE, script))
            with open(os.path.join(self.dir, "orvand.conf"), "w") as f:
                f.write(head + config)
            # Without -C, with the persistent folder on the search path: it
            # is read after the configuration.
            port = free_port()
            self.agent = Orvand(binary, "", ["-f", "-Le", "udp:127.0.0.1:%d" % port], port=port,
                                extra_env={"SNMPCONFPATH": "%s;%s" % (self.dir, self.persist),
                                           "SNMP_PERSISTENT_DIR": self.persist})
        except BaseException:
            self.cleanup()
            raise

    def set(self, values):
        """values: {oid: (pass type, value)}; None removes the file."""
        path = os.path.join(self.dir, "values.json")
        if values is None:
            if os.path.exists(path):
                os.remove(path)
            return
        with open(path + ".new", "w") as f:
            json.dump(values, f)
        os.replace(path + ".new", path)

    def served(self):
        try:
            with open(os.path.join(self.dir, "served.log")) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def seen(self, oid, value, times=2, timeout=WAIT):
        """Waits until the script served OID with VALUE `times` more times
        since the last wait for it: the runs that sampled it have ended."""
        line = "%s %s" % (oid, value)
        start = self.marks.get(line, 0)
        end = time.time() + timeout
        while time.time() < end:
            lines = self.served()
            count = sum(1 for i in lines[start:] if i == line)
            if count >= times:
                self.marks[line] = len(lines)
                return True
            time.sleep(0.1)
        return False

    def persistent_file(self):
        try:
            with open(os.path.join(self.persist, "orvand.conf")) as f:
                return f.read()
        except OSError:
            return ""

    def started(self, timeout=WAIT):
        """Whether the agent came up: it stores its persistent data once
        the configuration is read."""
        end = time.time() + timeout
        while time.time() < end and self.agent.proc.poll() is None:
            if "engineBoots" in self.persistent_file():
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        if self.agent.proc.poll() is None:
            self.agent.proc.send_signal(signal.SIGTERM)
        return self.agent.finish()

    def cleanup(self):
        if hasattr(self, "agent"):
            self.agent.cleanup()
        self.receiver.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def error_line(err, line, text):
    tail = "/orvand.conf: line %d: Error: %s" % (line, text)
    return any(e.endswith(tail) for e in err.splitlines())


# ---- threshold: the rising and falling sequence and the payload ----

VALUE = BASE + ".1.1.0"
STORED_THRESHOLD = (
    # A stored trigger of another owner on the same value, startup rising.
    "_mteTTable \"alice\" \"thrR\" 0x .%s 0x 0x 1 0x 0x 768\n"
    "_mteTSession \"alice\" \"thrR\" 3 3 2 \"ev\"\n"
    "_mteTThTable \"alice\" \"thrR\" 1 10 5 0 0 0x 0x \"_orvand\" \"_mteTriggerRising\" "
    "\"_orvand\" \"_mteTriggerFalling\" 0x 0x 0x 0x\n" % VALUE)


def threshold(binary):
    for strict in (False, True):
        config = ("monitor -r 1 -I -i .%s thr .%s 5 10\n" % (SYSDESCR, VALUE) +
                  ("strictDisman yes\n" if strict else ""))
        ev = EventAgent(binary, config, persist=STORED_THRESHOLD,
                        values={VALUE: ("integer", 3)})
        mode = "strict" if strict else "default"
        try:
            got = ev.receiver.wait(lambda n: hot(n, 1) == "thr")
            first = [n for n in got if hot(n, 1) == "thr"]
            check("threshold %s: 3 fires falling at start-up" % mode,
                  summary(first) == [(FALLING, VALUE, 3)], "%r" % (got,))
            if first:
                names = [name for name, _, _ in first[0]]
                hot_part = HOT
                expected = ([SYSUPTIME, TRAP_OID] +
                            ([SYSDESCR] + hot_part if strict else hot_part + [SYSDESCR]))
                check("threshold %s: varbinds in order" % mode, names == expected,
                      "%r" % (names,))
                kinds = dict((name, (kind, value)) for name, kind, value in first[0])
                check("threshold %s: hot objects name the trigger and the sample" % mode,
                      kinds[HOT[0]] == ("OctetString", "thr") and
                      kinds[HOT[1]] == ("OctetString", "") and
                      kinds[HOT[2]] == ("OctetString", "") and
                      kinds[HOT[3]] == ("ObjectIdentifier", VALUE) and
                      kinds[HOT[4]] == ("Integer", 3), "%r" % (kinds,))
                check("threshold %s: the trigger's object is fetched" % mode,
                      kinds[SYSDESCR][0] == "OctetString" and kinds[SYSDESCR][1],
                      "%r" % (kinds,))
            if strict:
                continue
            # Two triggers sample the value: four servings are two runs of each.
            check("threshold: startup rising fires nothing for 3",
                  ev.seen(VALUE, 3, 4) and summary(ev.receiver.take(), "thrR") == [],
                  "%r" % (ev.served()[-4:],))
            steps = [(12, [(RISING, VALUE, 12)]), (15, []), (4, [(FALLING, VALUE, 4)]),
                     (11, [(RISING, VALUE, 11)])]
            for value, expected in steps:
                ev.set({VALUE: ("integer", value)})
                saw = ev.seen(VALUE, value, 4)
                got = ev.receiver.take()
                check("threshold: %d fires %r" % (value, [e[0] for e in expected]),
                      saw and summary(got, "thr") == expected, "%r" % (got,))
                # The stored row only missed the start-up falling.
                check("threshold: stored startup-rising row at %d" % value,
                      summary(got, "thrR") == expected, "%r" % (got,))
            status, _, err = ev.stop()
            check("threshold: agent ends cleanly", status == 0, err)
        finally:
            ev.cleanup()


# ---- values: 64-bit samples and the type of each instance ----

def values(binary):
    c1, c2, c3 = BASE + ".3.1.0", BASE + ".3.2.0", BASE + ".3.3.0"
    wild = BASE + ".4"
    config = ("monitor -r 1 -I c1 .%s 5 10\n"
              "monitor -r 1 -I c2 .%s 5 10\n"
              "monitor -r 1 -I c3 .%s 5 10\n"
              "monitor -r 1 tg .%s 5 10\n" % (c1, c2, c3, wild))
    ev = EventAgent(binary, config, values={
        c1: ("counter64", 20), c2: ("counter64", 4294967316),
        c3: ("counter64", 18446744073709551615),
        wild + ".1": ("string", "abcd"), wild + ".2": ("integer", 20)})
    try:
        got = ev.receiver.wait(lambda n: False, timeout=1)
        for name, sample in (("c1", 20), ("c2", 4294967316), ("c3", 18446744073709551615)):
            oid = {"c1": c1, "c2": c2, "c3": c3}[name]
            if not summary(got, name):
                got += ev.receiver.wait(lambda n: hot(n, 1) == name)
            check("values: Counter64 %d against rising 10 fires rising" % sample,
                  summary(got, name) == [(RISING, oid, sample)], "%r" % (summary(got),))
            kinds = [field(n, HOT[4])[0] for n in got if hot(n, 1) == name]
            check("values: mteHotValue of %s is a Counter64" % name, kinds == ["Counter64"],
                  "%r" % (kinds,))
        if not summary(got, "tg"):
            got += ev.receiver.wait(lambda n: hot(n, 1) == "tg")
        check("values: a string instance is passed over, the integer after it is tested",
              summary(got, "tg") == [(RISING, wild + ".2", 20)], "%r" % (summary(got),))
        check("values: nothing more after a second run",
              ev.seen(wild + ".2", 20) and summary(ev.receiver.take()) == [],
              "%r" % (ev.served()[-4:],))
    finally:
        ev.cleanup()


# ---- existence ----

def existence(binary):
    single, changing = BASE + ".5.1.0", BASE + ".5.2.0"
    wild = BASE + ".6"
    config = ("monitor -r 1 -I exA ! .%s\n"
              "monitor -r 1 -I exP .%s\n"
              "monitor -r 1 -I exC != .%s\n"
              "monitor -r 1 exW ! .%s\n" % (single, single, changing, wild))
    ev = EventAgent(binary, config, values=None)
    try:
        got = ev.receiver.wait(lambda n: hot(n, 1) == "exA")
        check("existence: absent on the first run",
              summary(got, "exA") == [(FIRED, single, None)], "%r" % (summary(got),))
        check("existence: nothing else on the first run",
              summary(got, "exP") == [] and summary(got, "exC") == [] and
              summary(got, "exW") == [], "%r" % (summary(got),))
        ev.set({single: ("integer", 5), changing: ("integer", 1),
                wild + ".1": ("integer", 1), wild + ".2": ("integer", 2)})
        got = ev.receiver.wait(lambda n: hot(n, 1) == "exP")
        check("existence: present when the value appears",
              summary(got, "exP") == [(FIRED, single, 5)], "%r" % (summary(got),))
        ev.seen(wild + ".2", 2)
        got += ev.receiver.take()
        check("existence: an appearing value is a change",
              summary(got, "exC") == [(FIRED, changing, 1)], "%r" % (summary(got),))
        check("existence: new wildcard instances are not absent",
              summary(got, "exW") == [], "%r" % (summary(got),))
        ev.set({single: ("integer", 5), changing: ("integer", 2), wild + ".1": ("integer", 1)})
        got = ev.receiver.wait(lambda n: hot(n, 1) == "exW")
        ev.seen(changing, 2)
        got += ev.receiver.take()
        check("existence: changed on a new value",
              summary(got, "exC") == [(FIRED, changing, 2)], "%r" % (summary(got),))
        check("existence: a vanished instance is absent with its last value",
              summary(got, "exW") == [(FIRED, wild + ".2", 2)], "%r" % (summary(got),))
        check("existence: a steady value fires nothing",
              summary(got, "exA") == [] and summary(got, "exP") == [], "%r" % (summary(got),))
    finally:
        ev.cleanup()


# ---- boolean, delta, strings and silent triggers ----

# (event name, stored flags: 1 enabled, 2 active; with a session line,
# the notification's last sub-identifier)
EVENT_STATES = [("evoff", 2, True, 20), ("evidle", 1, True, 21), ("evon", 3, True, 22),
                ("evnos", 3, False, 23)]

def boolean(binary):
    less, delta, text = BASE + ".7.1.0", BASE + ".7.2.0", BASE + ".7.3.0"
    config = ("monitor -r 1 -I bl .%s < 10\n"
              "monitor -r 1 -I -D dl .%s > 0\n"
              "monitor -r 1 -I stb .%s != 0\n"
              "monitor -r 1 -I stx .%s\n"
              "monitor -r 0 -I fz .%s < 100\n"
              "rouser lim auth .%s\n"
              "createUser lim MD5 \"limited pass phrase\"\n"
              "monitor -r 1 -u lim -I su .%s < 100\n" % (less, delta, text, text, less, BASE,
                                                       less))
    # A stored trigger that is not enabled.
    persist = ("_mteTTable \"alice\" \"off\" 0x .%s 0x 0x 1 0x 0x 512\n"
               "_mteTSession \"alice\" \"off\" 3 3 2 \"ev\"\n"
               "_mteTBlTable \"alice\" \"off\" 3 100 0x 0x \"_orvand\" \"_mteTriggerFired\"\n"
               % less)
    # Stored events by their state, each fired by a stored existence
    # trigger of the same owner: only the enabled, active one may send.
    for name, flags, session, number in EVENT_STATES:
        persist += (
            "_mteETable \"alice\" \"%s\" 0x %d\n" % (name, flags) +
            ("_mteESession \"alice\" \"%s\" 3 3 2 \"ev\"\n" % name if session else "") +
            "_mteENotTable \"alice\" \"%s\" .%s.0.%d 0x 0x\n" % (name, BASE, number) +
            "_mteTTable \"alice\" \"t%s\" 0x .%s 0x 0x 1 0x 0x 768\n" % (name, less) +
            "_mteTSession \"alice\" \"t%s\" 3 3 2 \"ev\"\n" % name +
            "_mteTExTable \"alice\" \"t%s\" 32896 0x 0x \"alice\" \"%s\"\n" % (name, name))
    ev = EventAgent(binary, config, persist=persist, values={
        less: ("integer", 20), delta: ("integer", 100), text: ("string", "abcd")})
    history = []
    try:
        # Two triggers sample `less` and `text`: four servings are two runs each.
        ok = ev.seen(less, 20, 4) and ev.seen(delta, 100) and ev.seen(text, "abcd", 4)
        got = ev.receiver.take()
        history += got
        check("boolean: false at 20 fires nothing", ok and summary(got, "bl") == [],
              "%r" % (summary(got),))
        check("delta: the first run only sets the baseline", summary(got, "dl") == [],
              "%r" % (summary(got),))
        check("string sample: no boolean test", summary(got, "stb") == [],
              "%r" % (summary(got),))
        check("string sample: the existence test still fires",
              summary(got, "stx") == [(FIRED, text, "abcd")], "%r" % (summary(got),))
        ev.set({less: ("integer", 5), delta: ("integer", 103), text: ("string", "abcd")})
        ok = ev.seen(less, 5, 4) and ev.seen(delta, 103)
        got = ev.receiver.take()
        history += got
        check("boolean: below 10 fires", ok and summary(got, "bl") == [(FIRED, less, 5)],
              "%r" % (summary(got),))
        check("delta: a rise fires with the sample",
              summary(got, "dl") == [(FIRED, delta, 103)], "%r" % (summary(got),))
        ev.set({less: ("integer", 3), delta: ("integer", 103), text: ("string", "abcd")})
        ok = ev.seen(less, 3, 4)
        more = ev.receiver.take()
        history += more
        got += more
        check("boolean: still below 10 fires no more", ok and summary(got, "bl") ==
              [(FIRED, less, 5)], "%r" % (summary(got),))
        everything = history + ev.receiver.take()
        for name, why in (("fz", "frequency 0"), ("off", "not enabled"),
                          ("su", "sysUpTime.0 unreadable")):
            check("silence: %s" % why, summary(everything, name) == [],
                  "%r" % (summary(everything),))
        sent = set(trap_oid(n) for n in everything)
        for name, flags, session, number in EVENT_STATES:
            fires = number == 22
            check("event %s (flags %d%s) %s" % (name, flags, "" if session else ", no session",
                                                "fires" if fires else "stays silent"),
                  (("%s.0.%d" % (BASE, number)) in sent) == fires, "%r" % (sorted(sent),))
        _, _, err = ev.stop()
        check("an event without its principal is reported",
              "mteEventTable row (alice, evnos) has no stored session: it stays notInService"
              in err, err)
        check("sysUpTime.0 that cannot be read fails the run",
              "failed to run mteTrigger sysUpTime.0 query" in err, err)
    finally:
        ev.cleanup()


# ---- directives ----

DIRECTIVE_CASES = [
    # (line, config error, message logged before it or None)
    ("monitor -X t1 .1.3.6.1.2.1.1.3.0", "unrecognised option", None),
    ("monitor -d nosuch t2 .1.3.6.1.2.1.1.3.0", "unknown discontinuity OID",
     "discontinuity OID: nosuch"),
    ("monitor -o nosuch t3 .1.3.6.1.2.1.1.3.0", "Unknown payload OID",
     "Unknown payload OID: nosuch"),
    ("monitor t4 nosuch", "unknown monitor OID", "trigger OID: nosuch"),
    ("monitor t5", "unknown monitor OID", None),
    ("monitor -D t6 .1.3.6.1.2.1.1.3.0 1 2 3 4", "Delta-threshold on delta-samples not supported",
     None),
    ("monitor t7 .1.3.6.1.2.1.1.3.0 ~ 5", "unknown comparison operator", None),
    ("monitor t8 .1.3.6.1.2.1.1.3.0 0 10 1", "syntax error", None),
    ("monitor dup .1.3.6.1.2.1.1.3.0 != 0", None, None),
    ("monitor dup .1.3.6.1.2.1.1.3.0 == 1", "duplicate trigger name", None),
    # A directive without any word is the reader's to refuse.
    ("notificationEvent", "Blank line following notificationEvent token.", None),
    ("notificationEvent e1", "syntax error: no event name", None),
    ("notificationEvent e2 \"\" .1.3", "syntax error: no notification OID", None),
    ("notificationEvent e3 nosuch", "unknown notification OID", "notificationEvent OID: nosuch"),
    ("notificationEvent e4 .1.3.6.1.4.1.99999.0.4 -m", "Can't locate notification payload info",
     None),
    ("notificationEvent e5 .1.3.6.1.4.1.99999.0.5 .1.3.6.1.2.1.1.1.0 -m",
     "-m option must come first", None),
    ("notificationEvent e6 .1.3.6.1.4.1.99999.0.6 -x .1.3.6.1.2.1.1.1.0",
     "unrecognised option", None),
    ("notificationEvent e7 .1.3.6.1.4.1.99999.0.7 -i", "missing parameter", None),
    ("notificationEvent e8 .1.3.6.1.4.1.99999.0.8 nosuch", "unknown payload OID",
     "payload OID: nosuch"),
    ("setEvent s1", "syntax error: no event name", None),
    ("setEvent s2 -I \"\" 1", "syntax error: no set OID", None),
    ("setEvent s3 nosuch 1", "unknown set OID", "setEvent OID: nosuch"),
    ("setEvent s4 .1.3.6.1.2.1.1.5.0", "syntax error: missing set value", None),
    ("setEvent s4 .1.3.6.1.2.1.1.5.0 =", "syntax error: missing set value", None),
    ("setEvent s5 .1.3.6.1.2.1.1.5.0 = 1", None, None),
    ("setEvent s5 .1.3.6.1.2.1.1.5.0 = 2", "error: duplicate event name", None),
    ("notificationEvent s5 .1.3.6.1.4.1.99999.0.9", None, None),
    ("notificationEvent dupe .1.3.6.1.4.1.99999.0.1 -i .%s" % SYSNAME, None, None),
    ("notificationEvent dupe .1.3.6.1.4.1.99999.0.1 -i .%s" % SYSCONTACT,
     "error: duplicate event name", None),
]


def directives(binary):
    value = BASE + ".8.1.0"
    lines = [line for line, _, _ in DIRECTIVE_CASES]
    # A trigger that fires the twice-defined event shows its payload.
    lines.append("monitor -r 1 -I -e dupe fd .%s" % value)
    ev = EventAgent(binary, "\n".join(lines) + "\n", values={value: ("integer", 1)})
    try:
        got = ev.receiver.wait(lambda n: trap_oid(n) == "1.3.6.1.4.1.99999.0.1")
        dupe = [n for n in got if trap_oid(n) == "1.3.6.1.4.1.99999.0.1"]
        names = [name for name, _, _ in dupe[0]] if dupe else []
        check("directives: a duplicate notificationEvent keeps the first line's objects",
              SYSNAME in names and SYSCONTACT not in names, "%r" % (dupe,))
        _, _, err = ev.stop()
    finally:
        ev.cleanup()
    # The agent's configuration: the test's head lines come first.
    head = len((ACCESS + "agentSecName ev\ntrap2sink x\npass x\n").splitlines())
    for number, (line, error, logged) in enumerate(DIRECTIVE_CASES, head + 1):
        if error is None:
            check("directives: %r is accepted" % line,
                  ("/orvand.conf: line %d: Error:" % number) not in err, err)
            continue
        check("directives: %r gives %r" % (line, error), error_line(err, number, error), err)
        if logged is not None:
            check("directives: %r logs %r" % (line, logged), logged in err.splitlines(), err)

    # Without a default query session no monitor line is taken.
    ev = EventAgent(binary, "monitor t9 .1.3.6.1.2.1.1.3.0\n", sec_name=None)
    try:
        check("directives: the agent without agentSecName comes up", ev.started())
        _, _, err = ev.stop()
        head = len((ACCESS + "trap2sink x\npass x\n").splitlines())
        check("directives: monitor without agentSecName",
              error_line(err, head + 1,
                         "You must specify a default user name using the agentSecName token"),
              err)
    finally:
        ev.cleanup()


# ---- persistence of rows ----

def persistence(binary):
    value = BASE + ".9.1.0"
    hexname = "0x" + "orvand.conf".encode().hex()
    persist = (
        # The older forms: an object and a trigger that uses it.
        "mteObjectsTable \"alice\" \"oldobj\" 1 .%s 0 1\n"
        "mteTriggerTable \"alice\" \"old\" 0x 0x20 1 .%s 0 0x 0x 0 1 \"alice\" \"oldobj\" 1 1 "
        ".1.3.6.1.2.1.1.3.0 0 1 0xc0 0xc0 0x 0x 0x 0x 1 0 1 0x 0x 0x 0x 3 10 5 0 0 0x 0x "
        "\"_orvand\" \"_mteTriggerRising\" \"_orvand\" \"_mteTriggerFalling\" 0x 0x 0x 0x\n"
        "_mteTSession \"alice\" \"old\" 3 3 2 \"ev\"\n"
        # The same object line twice: the second is passed over.
        "_mteOTable \"alice\" \"twice\" 1 .%s 2\n"
        "_mteOTable \"alice\" \"twice\" 1 .%s 2\n"
        # A stored row without its principal.
        "_mteTTable \"alice\" \"nosess\" 0x .%s 0x 0x 1 0x 0x 768\n"
        "_mteTExTable \"alice\" \"nosess\" 49344 0x 0x \"_orvand\" \"_mteTriggerFired\"\n"
        % (SYSCONTACT, value, SYSNAME, SYSNAME, value))
    config = ("monitor -r 1 -I -o .%s mon .%s\n"
              "notificationEvent nev .1.3.6.1.4.1.99999.0.2 -i .%s\n" % (SYSDESCR, value, SYSDESCR))
    ev = EventAgent(binary, config, persist=persist, values={value: ("integer", 20)})
    try:
        got = ev.receiver.wait(lambda n: hot(n, 1) == "old")
        old = [n for n in got if hot(n, 1) == "old"]
        check("persistence: the older trigger line samples and fires",
              summary(old) == [(RISING, value, 20)], "%r" % (summary(got),))
        check("persistence: with the older object line's object",
              bool(old) and SYSCONTACT in [name for name, _, _ in old[0]], "%r" % (old,))
        ev.seen(value, 20)
        stored = ev.persistent_file()
        check("persistence: stored rows are written in the current form",
              "_mteTTable \"alice\" \"old\"" in stored and
              "_mteTSession \"alice\" \"old\" 3 3 2 \"ev\"" in stored and
              "_mteTThTable \"alice\" \"old\" 3 10 5 0 0" in stored and
              "_mteOTable \"alice\" \"oldobj\" 1 .%s 2" % SYSCONTACT in stored and
              "mteTriggerTable" not in stored and "mteObjectsTable" not in stored, stored)
        check("persistence: directive rows are never written",
              "\"mon\"" not in stored and "\"nev\"" not in stored and hexname not in stored,
              stored)
        mode = stat.S_IMODE(os.stat(os.path.join(ev.persist, "orvand.conf")).st_mode)
        check("persistence: the file is private", mode == 0o600, oct(mode))
        check("persistence: a row without its principal does not fire",
              summary(got + ev.receiver.take(), "nosess") == [], "%r" % (summary(got),))

        # Read again: the living object rows keep their place, the lines
        # for them are passed over, and the triggers come back.
        ev.agent.proc.send_signal(signal.SIGHUP)
        ev.receiver.take()
        ev.set({value: ("integer", 1)})
        got = ev.receiver.wait(lambda n: hot(n, 1) == "old")
        check("persistence: after a re-read the stored trigger still fires",
              summary(got, "old") == [(FALLING, value, 1)], "%r" % (summary(got),))
        status, _, err = ev.stop()
        check("persistence: agent ends cleanly", status == 0, err)
        skipped = [line for line in err.splitlines()
                   if "mteObjectsTable row (alice, twice, 1) already exists: line skipped" in line]
        check("persistence: a second line for an object is skipped with a warning",
              len(skipped) >= 1 and all(": Warning: " in line for line in skipped), err)
        check("persistence: the re-read passes over the living object rows",
              sum(1 for line in err.splitlines()
                  if "mteObjectsTable row (alice, oldobj, 1) already exists" in line) == 1, err)
        check("persistence: a row without its principal is reported",
              "mteTriggerTable row (alice, nosess) has no stored session: it stays notInService"
              in err, err)
    finally:
        ev.cleanup()


GROUPS = {"threshold": threshold, "values": values, "existence": existence,
          "boolean": boolean, "directives": directives, "persistence": persistence}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in GROUPS:
        print(__doc__)
        return 2
    GROUPS[sys.argv[2]](os.path.abspath(sys.argv[1]))
    if failures:
        print("%d check(s) failed: %s" % (len(failures), ", ".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
