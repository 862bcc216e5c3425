"""The agent's host checks as pysnmp's manager sees them: the real orvand on
127.0.0.1, a free port and temporary directories, with copies of sleep
running under names of the test's own.

Usage: orvand_host_checks_test.py ORVAND GROUP, GROUP one of "processes"
or "status" (files, load averages, the version group and the types of
every walked object). Exit 0 when every check passed, 1 on a failure, 77
without pysnmp.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from orvand_test import SKIP, Orvand, check, verdict, free_port  # noqa: E402

try:
    from pysnmp.hlapi import (CommunityData, ContextData, Integer32, ObjectIdentity,
                              ObjectType, OctetString, SnmpEngine,
                              getCmd, nextCmd, setCmd)
    from pysnmp.proto import rfc1902
    from pysnmp_common import first_result as result, local_target as target
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

QEL = "1.3.6.1.4.1.2021"
PR, LA, FILE = QEL + ".2.1", QEL + ".10.1", QEL + ".15.1"
VERSION, ERRORS = QEL + ".100", QEL + ".101"
ACCESS = "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n"
WRONG_TYPE, WRONG_LENGTH, WRONG_VALUE, NOT_WRITABLE = 7, 8, 10, 17


def started(agent, seconds=10):
    end = time.time() + seconds
    while time.time() < end and agent.proc.poll() is None:
        if get(agent.port, VERSION + ".1.0")[0] is None:
            return True
        time.sleep(0.1)
    return False


def get(port, *oids):
    return result(getCmd(SnmpEngine(), CommunityData("public", mpModel=1), target(port),
                         ContextData(), *[ObjectType(ObjectIdentity(o)) for o in oids]))


def values(port, *oids):
    """The values of a GET, or [] when it failed."""
    ind, status, vbs = get(port, *oids)
    return [v for _, v in vbs] if ind is None and status == 0 else []


def set_value(port, name, value):
    return result(setCmd(SnmpEngine(), CommunityData("private", mpModel=1), target(port),
                         ContextData(), ObjectType(ObjectIdentity(name), value)))[1]


def walk(port, prefix):
    rows = []
    for ind, status, _, vbs in nextCmd(SnmpEngine(), CommunityData("public", mpModel=1),
                                       target(port), ContextData(),
                                       ObjectType(ObjectIdentity(prefix)),
                                       lexicographicMode=False):
        if ind or status:
            return None
        rows.extend((str(n), v) for n, v in vbs)
        if len(rows) > 500:
            return None
    return rows


def text(value):
    return bytes(value.asOctets()).decode(errors="replace")


def start_agent(binary, config):
    port = free_port()
    agent = Orvand(binary, ACCESS + config,
                   ["-f", "-Le", "-C", "-c", "orvand.conf", "udp:127.0.0.1:%d" % port],
                   port=port)
    return agent, started(agent)


def stop(agent):
    agent.proc.send_signal(signal.SIGTERM)
    return agent.finish()


# ---- processes ----

def proc_scan(name):
    """Counted as the agent is told to: the kernel's short name, or for a
    longer name the program name of the first argument."""
    count = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if len(name) > 15:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    first = f.read().split(b"\0")[0].decode(errors="replace")
                count += os.path.basename(first) == name
            else:
                with open("/proc/%s/comm" % pid) as f:
                    count += f.read().rstrip("\n") == name
        except OSError:
            pass
    return count


def ps_count(name):
    out = subprocess.run(["ps", "-e", "-o", "comm="], capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if line.strip() == name[:15])


def processes(binary):
    work = tempfile.mkdtemp(prefix="orvand-proc-")
    tag = uuid.uuid4().hex[:6]
    one, gone, never, many = ("vl1" + tag, "vlg" + tag, "vln" + tag, "vlm" + tag)
    long_name = "vl-long-process-" + tag  # over 15 characters
    children = []
    agent = None

    def run(name, copies=1):
        program = os.path.join(work, name)
        if not os.path.exists(program):
            shutil.copy("/bin/sleep", program)
        for _ in range(copies):
            children.append(subprocess.Popen([program, "300"]))

    try:
        run(one)
        run(gone)
        run(long_name)
        run(never)
        run(many, 6)
        mark = os.path.join(work, "fixed")
        config = ("proc %s\n" % one +
                  "proc %s\n" % gone +
                  "proc %s\n" % long_name +
                  "proc %s 0\n" % never +
                  "proc %s 5\n" % many +
                  "procfix %s /bin/touch %s\n" % (gone, mark) +
                  "proc %s\n" % one +
                  "procfix %s /bin/touch %s%s\n" % (one, mark, "x" * 1100) +
                  "procfix nosuch /bin/true\n")
        agent, up = start_agent(binary, config)
        check("processes: agent answering", up)
        names = [one, gone, long_name, never, many]
        time.sleep(0.3)  # the copies have started their programs

        counts = values(agent.port, *["%s.5.%d" % (PR, i) for i in range(1, 6)])
        scanned = [proc_scan(n) for n in names]
        listed = [ps_count(n) for n in names]
        check("counts equal a scan of /proc and ps at the same moment",
              [int(c) for c in counts] == scanned == listed == [1, 1, 1, 1, 6],
              "%r %r %r" % ([int(c) for c in counts], scanned, listed))

        expected = [
            (one, 0, ""),
            (gone, 0, ""),
            (long_name, 0, ""),
            (never, 1, "%s process should not be running." % never),
            (many, 1, "Too many %s running (# = 6)" % many),
        ]
        for row, (name, flag, message) in enumerate(expected, 1):
            got = values(agent.port, "%s.2.%d" % (PR, row), "%s.100.%d" % (PR, row),
                         "%s.101.%d" % (PR, row))
            check("row %d (%s): name, flag %d and message" % (row, name, flag),
                  len(got) == 3 and text(got[0]) == name and int(got[1]) == flag
                  and text(got[2]) == message, "%r" % got)
        check("only the five good proc lines became rows",
              len(walk(agent.port, PR + ".1") or []) == 5)

        children[1].kill()
        children[1].wait()
        got = values(agent.port, PR + ".5.2", PR + ".100.2", PR + ".101.2")
        check("after a kill: count 0, flag 1 and the message",
              len(got) == 3 and int(got[0]) == 0 and int(got[1]) == 1
              and text(got[2]) == "No %s process running" % gone, "%r" % got)

        status = set_value(agent.port, PR + ".102.2", OctetString("1"))
        check("a text written to the fix column: wrongType, nothing run",
              status == WRONG_TYPE and not os.path.exists(mark), "status %d" % status)
        status = set_value(agent.port, PR + ".102.1", Integer32(1))
        check("1 on a row without a fix command runs nothing",
              status == 0 and not os.path.exists(mark), "status %d" % status)
        status = set_value(agent.port, PR + ".2.2", OctetString("other"))
        check("the name column is not writable", status == NOT_WRITABLE, "status %d" % status)
        status = set_value(agent.port, PR + ".102.2", Integer32(1))
        check("procfix runs on a SET of 1", status == 0 and os.path.exists(mark),
              "status %d" % status)
    finally:
        for child in children:
            if child.poll() is None:
                child.kill()
            child.wait()
        if agent:
            _, _, err = stop(agent)
            for message in ("Already have an entry for this process.", "fix command too long.",
                            "No proc entry registered for this proc name yet."):
                check("refused: %s" % message, message in err, err[-2000:])
            agent.cleanup()
        shutil.rmtree(work, ignore_errors=True)


# ---- files, load, version and types ----

def loadavg():
    with open("/proc/loadavg") as f:
        return [float(x) for x in f.read().split()[:3]]


def base_types():
    """Column -> expected tag set, from QEL-SNMP-MIB's SYNTAX clauses."""
    integer, octets, opaque = (rfc1902.Integer32().tagSet, rfc1902.OctetString().tagSet,
                               rfc1902.Opaque().tagSet)
    table = {
        PR: ({1, 3, 4, 5, 100, 102}, {2, 101, 103}, set()),
        LA: ({1, 5, 100}, {2, 3, 4, 101}, {6}),
        FILE: ({1, 3, 4, 100}, {2, 101}, set()),
        VERSION: ({1, 10, 11, 12, 13, 20}, {2, 3, 4, 5, 6}, set()),
        ERRORS: ({1, 100}, {2, 101}, set()),
    }
    types = {}
    for prefix, (ints, texts, opaques) in table.items():
        for group, tag in ((ints, integer), (texts, octets), (opaques, opaque)):
            for column in group:
                types["%s.%d" % (prefix, column)] = tag
    return types


def status(binary):
    work = tempfile.mkdtemp(prefix="orvand-status-")
    agent = None
    try:
        def sized(name, size):
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(b"x" * size)
            return path
        at, below, above = sized("at", 2 * 1024 + 100), sized("below", 1000), sized("above", 3 * 1024)
        files = [(at, 2), (below, 0), (above, 2)]
        extra = "".join("file %s\n" % sized("f%d" % i, 10) for i in range(4, 22))
        config = ("file /%s\n" % ("n" * 300) +
                  "".join("file %s %d\n" % f for f in files) + extra)
        agent, up = start_agent(binary, config)
        check("status: agent answering", up)
        port = agent.port

        for row, (path, maximum) in enumerate(files, 1):
            got = values(port, *["%s.%d.%d" % (FILE, c, row) for c in (2, 3, 4, 100, 101)])
            size = os.stat(path).st_size >> 10
            over = size > maximum
            check("file %s: size from stat against max %d" % (os.path.basename(path), maximum),
                  len(got) == 5 and text(got[0]) == path and int(got[1]) == size
                  and int(got[2]) == maximum and int(got[3]) == int(over)
                  and text(got[4]) == ("%s: size exceeds %dkb (= %dkb)" % (path, maximum, size)
                                       if over else ""), "%r" % got)
        check("20 rows: the 21st file line is ignored",
              len(walk(port, FILE + ".1") or []) == 20)
        os.unlink(above)
        got = values(port, FILE + ".3.3")
        check("a removed file keeps its last size", got and int(got[0]) == 3, "%r" % got)

        seen = loadavg()
        got = values(port, LA + ".3.1", LA + ".3.2", LA + ".3.3")
        after = loadavg()
        check("laLoad within 0.05 of /proc/loadavg",
              len(got) == 3 and all(min(abs(float(text(g)) - s), abs(float(text(g)) - a)) <= 0.05
                                    for g, s, a in zip(got, seen, after)),
              "%r %r %r" % ([text(g) for g in got], seen, after))

        for bad, expected in (("65536.5", WRONG_VALUE), ("-1", WRONG_VALUE), ("7x", WRONG_VALUE),
                              ("123456789", WRONG_LENGTH)):
            code = set_value(port, LA + ".4.3", OctetString(bad))
            check("laConfig %r: status %d" % (bad, expected), code == expected, "status %d" % code)
        got = values(port, LA + ".4.3")
        check("the refused writes changed nothing", got and text(got[0]) == "0.00", "%r" % got)
        code = set_value(port, LA + ".4.3", OctetString("9"))
        check("laConfig 9 written", code == 0, "status %d" % code)

        persistent = agent.path("persist/orvand.conf")
        code = set_value(port, VERSION + ".13.0", Integer32(0))
        stored = open(persistent).read() if os.path.exists(persistent) else ""
        check("a save rewrites the persistent file with the pload line",
              code == 0 and "\npload 0.00 0.00 9.00\n" in stored, "%d %r" % (code, stored))

        first = values(port, VERSION + ".4.0")
        time.sleep(1.1)
        second = values(port, VERSION + ".4.0")
        check("versionCurrentTime changes and has no newline",
              first and second and text(first[0]) != text(second[0])
              and "\n" not in text(second[0]), "%r %r" % (first, second))
        for switch in (1, 0):
            code = set_value(port, VERSION + ".20.0", Integer32(switch))
            got = values(port, VERSION + ".20.0")
            check("the debug switch reads back %d" % switch,
                  code == 0 and got and int(got[0]) == switch, "%d %r" % (code, got))

        types = base_types()
        rows = walk(port, QEL) or []
        # Each name is its column (or scalar) and one sub-identifier more;
        # the other modules under the same arc are theirs to check.
        ours = tuple(p.strip(".") + "." for p in (PR, LA, FILE, VERSION, ERRORS))
        rows = [(n, v) for n, v in rows if n.startswith(ours)]
        wrong = [(n, v.__class__.__name__) for n, v in rows
                 if types.get(n.rsplit(".", 1)[0]) != v.tagSet]
        check("every walked object has its MIB's base type",
              len(rows) == 3 * 8 + 20 * 6 + 11 + 4 and not wrong,
              "%d %r" % (len(rows), wrong[:5]))

        # A re-read without "load" after one with it: no limits, writable.
        with open(agent.path("orvand.conf"), "a") as f:
            f.write("load 4\n")
        code = set_value(port, VERSION + ".11.0", Integer32(1))
        time.sleep(0.5)
        got = values(port, LA + ".4.1")
        check("a re-read with load 4 gives limit 4.00",
              code == 0 and got and text(got[0]) == "4.00", "%d %r" % (code, got))
        code = set_value(port, LA + ".4.1", OctetString("3"))
        check("limits from load are not writable", code == NOT_WRITABLE, "status %d" % code)
        with open(agent.path("orvand.conf"), "w") as f:
            f.write(ACCESS)
        code = set_value(port, VERSION + ".11.0", Integer32(1))
        time.sleep(0.5)
        got = values(port, LA + ".4.1", LA + ".4.3")
        check("a re-read without load gives limits 0.00",
              code == 0 and len(got) == 2 and text(got[0]) == "0.00" and text(got[1]) == "0.00",
              "%d %r" % (code, got))
        code = set_value(port, LA + ".4.1", OctetString("3"))
        check("and laConfig is writable again", code == 0, "status %d" % code)

        code = set_value(port, VERSION + ".12.0", Integer32(1))
        time.sleep(0.5)
        check("the agent answers after a restart request",
              code == 0 and agent.proc.poll() is None and values(port, VERSION + ".1.0"),
              "status %d" % code)
    finally:
        if agent:
            _, _, err = stop(agent)
            check("refused: file name too long", "file name too long" in err, err[-2000:])
            agent.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print("usage: orvand_host_checks_test.py ORVAND processes|status")
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    {"processes": processes, "status": status}[group](binary)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
