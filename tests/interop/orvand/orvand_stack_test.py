"""The whole agent as a manager, a notification receiver, a new user and a
hostile peer see it: the real orvand on 127.0.0.1, a free port and
temporary configuration and persistent directories.

Usage: orvand_stack_test.py ORVAND GROUP [APPS_DIR MIB_DIR SOURCE_DIR], GROUP
one of "manager", "system", "demo" (needs the three directories) or
"hostile". The manager side is pysnmp's; the hostile peers are written with
its message types. Exit 0 when every check passed, 1 on a failure, 77
without pysnmp.
"""

import os
import random
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hostile"))
from orvand_test import (SKIP, COLD_START, SYSTEM_OID, Orvand, Receiver, check,  # noqa: E402
                         verdict, free_port)

try:
    from pysnmp.hlapi import (CommunityData, ContextData, ObjectIdentity, ObjectType,
                              OctetString, SnmpEngine, UsmUserData,
                              bulkCmd, getCmd, nextCmd, setCmd, usmHMACMD5AuthProtocol,
                              usmNoAuthProtocol, usmNoPrivProtocol)
    from pysnmp.proto import rfc1905
    import hostile_common as hc
    from pysnmp_common import first_result as result, local_target as target, oid_key as key
    from pysnmp_common import walk_rows
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

SYSTEM = "1.3.6.1.2.1.1"
SYS_DESCR, SYS_OBJECT_ID, SYS_UPTIME = SYSTEM + ".1.0", SYSTEM + ".2.0", SYSTEM + ".3.0"
SYS_CONTACT, SYS_NAME, SYS_LOCATION = SYSTEM + ".4.0", SYSTEM + ".5.0", SYSTEM + ".6.0"
AUTH_FAILURE = "1.3.6.1.6.3.1.1.5.5"
NOT_IN_TIME_WINDOWS = hc.USM_STATS + (2, 0)
NO_ACCESS, WRONG_VALUE, AUTHORIZATION_ERROR, NOT_WRITABLE = 6, 10, 16, 17

ACCESS = ("rocommunity public 127.0.0.1\n"
          "rwcommunity private 127.0.0.1\n"
          "createUser demo MD5 \"demo pass phrase\"\n"
          "rouser demo\n")

# ctest ends an overdue run with SIGTERM: leave through the finally blocks.
signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))


def linux_descr():
    u = os.uname()
    return "Linux %s %s %s %s" % (u.nodename, u.release, u.version, u.machine)


def started(agent, seconds=10):
    """Waits until the agent's port is taken (it listens) or it ended."""
    end = time.time() + seconds
    while time.time() < end and agent.proc.poll() is None:
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind(("127.0.0.1", agent.port))
        except OSError:
            time.sleep(0.2)  # bound before the loop starts: a moment more
            return True
        finally:
            probe.close()
        time.sleep(0.05)
    return False


def v2c(community):
    return CommunityData(community, mpModel=1)


def md5_user(phrase="demo pass phrase", user="demo"):
    return UsmUserData(user, phrase, authProtocol=usmHMACMD5AuthProtocol,
                       privProtocol=usmNoPrivProtocol)


def get(port, auth, *oids, **kw):
    return result(getCmd(SnmpEngine(), auth, target(port, **kw), ContextData(),
                         *[ObjectType(ObjectIdentity(o)) for o in oids]))


def set_string(port, auth, name, text):
    return result(setCmd(SnmpEngine(), auth, target(port), ContextData(),
                         ObjectType(ObjectIdentity(name), OctetString(text))))


def text_of(value):
    return bytes(value.asOctets()).decode(errors="replace")


def walk(port, auth, bulk):
    """A walk of the system group: [(oid, value)] or the first error."""
    engine = SnmpEngine()
    start = ObjectType(ObjectIdentity(SYSTEM))
    gen = (bulkCmd(engine, auth, target(port), ContextData(), 0, 3, start,
                   lexicographicMode=False) if bulk else
           nextCmd(engine, auth, target(port), ContextData(), start, lexicographicMode=False))
    return walk_rows(gen, 200, moving=(SYS_UPTIME,))  # the uptime moves


def stop(agent):
    agent.proc.send_signal(signal.SIGTERM)
    return agent.finish()


# ---- the manager's view ----

def manager(binary):
    # One agent for the reads, writes, views and SNMPv3; a bad view line in
    # the middle of the file, the lines after it still in force.
    config = ("rocommunity public 127.0.0.1\n"
              "rocommunity onlydescr 127.0.0.1 .1.3.6.1.2.1.1.1\n"
              "view bad included\n"
              "rwcommunity private 127.0.0.1\n"
              "createUser demo MD5 \"demo pass phrase\"\n"
              "rouser demo\n")
    port = free_port()
    agent = Orvand(binary, config, ["-f", "-Le", "-C", "-c", "orvand.conf",
                                    "udp:127.0.0.1:%d" % port], port=port)
    try:
        check("manager: agent listening", started(agent))
        ind, status, vbs = get(port, v2c("public"), SYS_DESCR, SYS_OBJECT_ID, SYS_NAME)
        values = [v for _, v in vbs]
        check("GET: answered without error", ind is None and status == 0, "%s %s" % (ind, status))
        if len(values) == 3:
            check("GET sysDescr.0: the Linux description from uname",
                  text_of(values[0]) == linux_descr(), text_of(values[0]))
            check("GET sysObjectID.0", str(values[1]) == SYSTEM_OID, str(values[1]))
            check("GET sysName.0: the host name",
                  text_of(values[2]) == socket.gethostname(), text_of(values[2]))

        by_next, by_bulk = walk(port, v2c("public"), False), walk(port, v2c("public"), True)
        check("walks: GETNEXT and GETBULK agree", by_next == by_bulk,
              "%r\n%r" % (by_next, by_bulk))
        names = [n for n, _ in by_next] if isinstance(by_next, list) else []
        check("walks: the system group's objects, strictly increasing",
              len(names) >= 6 and all(key(a) < key(b) for a, b in zip(names, names[1:]))
              and names[:6] == [SYSTEM + ".%d.0" % i for i in range(1, 7)], "%r" % names)

        ind, status, _ = set_string(port, v2c("private"), SYS_CONTACT, "ops desk")
        check("SET sysContact.0 with rwcommunity", ind is None and status == 0,
              "%s %s" % (ind, status))
        _, _, vbs = get(port, v2c("public"), SYS_CONTACT)
        check("SET sysContact.0: read back",
              vbs and text_of(vbs[0][1]) == "ops desk", "%r" % vbs)
        _, status, _ = set_string(port, v2c("public"), SYS_CONTACT, "intruder")
        check("SET with rocommunity: noAccess(6)", status == NO_ACCESS, "status %d" % status)

        ind, status, vbs = get(port, v2c("onlydescr"), SYS_DESCR, SYS_NAME)
        check("view of one subtree: its object answers",
              status == 0 and len(vbs) == 2 and text_of(vbs[0][1]) == linux_descr(), "%r" % vbs)
        check("view of one subtree: an existing object outside it is noSuchObject",
              len(vbs) == 2 and vbs[1][1].tagSet == rfc1905.noSuchObject.tagSet,
              "%r" % vbs)

        # The communities are for 127.0.0.1 only: the same GET from another
        # loopback address is dropped.
        for source, answered in (("127.0.0.1", True), ("127.0.0.2", False)):
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.bind((source, 0))
                s.settimeout(1)
                s.sendto(hc.v2c_get(31), ("127.0.0.1", port))
                try:
                    got = hc.decode_v2c(s.recv(65536))
                except socket.timeout:
                    got = None
            check("community source %s: %s" % (source, "answered" if answered else "dropped"),
                  (got is not None and got["reqid"] == 31) == answered, "%r" % got)

        ind, status, vbs = get(port, md5_user(), SYS_UPTIME)
        check("SNMPv3 authNoPriv/MD5 of a createUser user",
              ind is None and status == 0 and len(vbs) == 1 and int(vbs[0][1]) >= 0,
              "%s %s %r" % (ind, status, vbs))
        ind, _, _ = get(port, md5_user("not the pass phrase"), SYS_UPTIME)
        check("SNMPv3 with a bad pass phrase: the wrong-digest report",
              ind is not None and "wrong snmp pdu digest" in ind.lower(), ind)
        ind, status, _ = set_string(port, md5_user(), SYS_CONTACT, "by demo")
        check("SNMPv3 SET by a rouser user: noAccess(6)", status == NO_ACCESS,
              "%s %s" % (ind, status))
        ind, _, _ = get(port, md5_user(user="nobody"), SYS_UPTIME)
        check("SNMPv3 of an unknown user: the unknown-user report",
              ind is not None and "unknown usm user" in ind.lower(), ind)
        ind, status, _ = get(port, UsmUserData("demo", authProtocol=usmNoAuthProtocol),
                             SYS_UPTIME)
        check("SNMPv3 at noAuthNoPriv for an authNoPriv user: authorizationError(16)",
              status == AUTHORIZATION_ERROR, "%s %s" % (ind, status))
        status, _, err = stop(agent)
        check("bad view line: reported with file, line and its message",
              "orvand.conf: line 3: Error: missing SUBTREE parameter" in err, err)
    finally:
        agent.cleanup()

    # Without access control every request is dropped.
    for name, config, extra, said in (
            ("no access directives", "", [],
             "Warning: no access control information configured."),
            ("-I -vacm_conf", ACCESS, ["-I", "-vacm_conf"],
             "orvand.conf: line 1: Warning: Unknown token: rocommunity.")):
        port = free_port()
        agent = Orvand(binary, config, ["-f", "-Le", "-C", "-c", "orvand.conf"] + extra
                       + ["udp:127.0.0.1:%d" % port], port=port)
        try:
            check(name + ": agent listening", started(agent))
            ind, status, vbs = get(port, v2c("public"), SYS_DESCR, timeout=1, retries=0)
            check(name + ": the GET times out", ind is not None and "timeout" in ind.lower()
                  .replace(" ", ""), "%s %s %r" % (ind, status, vbs))
            _, _, err = stop(agent)
            check(name + ": says so", said in err, err)
        finally:
            agent.cleanup()


# ---- notifications and the system group through the daemon ----

def auth_traps(binary):
    for enable, expect in (("1", True), ("2", False)):
        receiver = Receiver()
        port = free_port()
        agent = Orvand(binary, ACCESS + "authtrapenable %s\ntrap2sink 127.0.0.1:%d public\n"
                       % (enable, receiver.port),
                       ["-f", "-Le", "-C", "-c", "orvand.conf", "udp:127.0.0.1:%d" % port],
                       port=port)
        try:
            started(agent)
            receiver.wait_for(lambda n: n[1].get("trapoid") == COLD_START, 5)
            for how, auth in (("a bad community", v2c("not-the-community")),
                              ("a bad pass phrase", md5_user("not the pass phrase"))):
                get(port, auth, SYS_DESCR, timeout=0.5, retries=0)
                got = receiver.receive(1.5)
                fails = [d for k, d in got if k == "trap2" and d["trapoid"] == AUTH_FAILURE]
                check("authtrapenable %s, %s: %s" % (
                    enable, how, "authenticationFailure sent" if expect
                    else "no authenticationFailure"), bool(fails) == expect, "%r" % got)
        finally:
            agent.cleanup()
            receiver.close()


def persistent_agent(binary, home, config, port):
    """orvand reading its configuration and the persistent directory along
    SNMPCONFPATH (-C would leave the persistent files unread)."""
    env = {"SNMPCONFPATH": "%s;%s" % (home, os.path.join(home, "persist")),
           "SNMP_PERSISTENT_DIR": os.path.join(home, "persist")}
    agent = Orvand(binary, config, ["-f", "-Le", "udp:127.0.0.1:%d" % port], port=port,
                   extra_env=env)
    return agent


def system(binary):
    auth_traps(binary)

    # A directive makes sysContact read-only; a persistent line after it is
    # ignored with its warning.
    home = tempfile.mkdtemp(prefix="orvand-system-")
    try:
        os.mkdir(os.path.join(home, "persist"), 0o700)
        with open(os.path.join(home, "orvand.conf"), "w") as f:
            f.write(ACCESS + "syscontact admin@example\n")
        with open(os.path.join(home, "persist", "orvand.conf"), "w") as f:
            f.write("psyscontact planted\n")
        port = free_port()
        agent = persistent_agent(binary, home, "", port)
        try:
            check("syscontact: agent listening", started(agent))
            _, status, _ = set_string(port, v2c("private"), SYS_CONTACT, "someone else")
            check("syscontact: SET of sysContact.0 is notWritable", status == NOT_WRITABLE,
                  "status %d" % status)
            _, _, vbs = get(port, v2c("public"), SYS_CONTACT)
            check("syscontact: the directive's value stands",
                  vbs and text_of(vbs[0][1]) == "admin@example", "%r" % vbs)
            _, _, err = stop(agent)
            check("psyscontact after syscontact: ignored with its warning",
                  "ignoring attempted override of read-only sysContact.0" in err, err)
        finally:
            agent.cleanup()
    finally:
        shutil.rmtree(home, ignore_errors=True)

    # A SET survives a restart; a value with a line break does not reach
    # the persistent file.
    home = tempfile.mkdtemp(prefix="orvand-system-")
    try:
        os.mkdir(os.path.join(home, "persist"), 0o700)
        with open(os.path.join(home, "orvand.conf"), "w") as f:
            f.write(ACCESS)
        persist_file = os.path.join(home, "persist", "orvand.conf")
        port = free_port()
        agent = persistent_agent(binary, home, "", port)
        try:
            started(agent)
            _, status, _ = set_string(port, v2c("private"), SYS_LOCATION, "ops")
            check("sysLocation \"ops\": SET", status == 0, "status %d" % status)
            stop(agent)
        finally:
            agent.cleanup()
        agent = persistent_agent(binary, home, "", port)
        try:
            started(agent)
            _, _, vbs = get(port, v2c("public"), SYS_LOCATION)
            check("sysLocation \"ops\": survives a restart",
                  vbs and text_of(vbs[0][1]) == "ops", "%r" % vbs)
            time.sleep(0.3)
            before = open(persist_file, "rb").read()
            for name in (SYS_NAME, SYS_CONTACT, SYS_LOCATION):
                for value in ("x\nrwcommunity y", "x\rrwcommunity y", "x\x01y"):
                    _, status, _ = set_string(port, v2c("private"), name, value)
                    check("SET %s %r: wrongValue" % (name, value), status == WRONG_VALUE,
                          "status %d" % status)
            time.sleep(0.3)
            check("refused SETs: the persistent file unchanged byte for byte",
                  open(persist_file, "rb").read() == before)
            stop(agent)
            check("refused SETs: no planted directive after shut-down",
                  b"rwcommunity" not in open(persist_file, "rb").read())
        finally:
            agent.cleanup()
        agent = persistent_agent(binary, home, "", port)
        try:
            started(agent)
            ind, _, _ = get(port, v2c("y"), SYS_DESCR, timeout=0.7, retries=0)
            check("refused SETs: no community y after a restart", ind is not None, ind)
            _, _, vbs = get(port, v2c("public"), SYS_LOCATION)
            check("refused SETs: sysLocation still \"ops\"",
                  vbs and text_of(vbs[0][1]) == "ops", "%r" % vbs)
        finally:
            agent.cleanup()
    finally:
        shutil.rmtree(home, ignore_errors=True)


# ---- hostile peers ----

def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def raw_exchange(port, data, wait=1.5, first=False):
    """One datagram from a fresh socket; the raw answers within wait (only
    the first with first)."""
    answers = []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(data, ("127.0.0.1", port))
        end = time.monotonic() + wait
        while time.monotonic() < end:
            s.settimeout(max(0.01, end - time.monotonic()))
            try:
                answers.append(s.recvfrom(65536)[0])
                if first:
                    break
            except socket.timeout:
                break
    return answers


def answers_get(port):
    answers = raw_exchange(port, hc.v2c_get(4242), 2)
    return any((hc.decode_v2c(a) or {}).get("reqid") == 4242 for a in answers)


def flood(sockets, port, messages):
    for i, data in enumerate(messages):
        try:
            sockets[i % len(sockets)].sendto(data, ("127.0.0.1", port))
        except OSError:
            pass
        if i % 200 == 199:
            time.sleep(0.01)  # the loopback queue is small: let it drain


def bulk_request(reqid, max_repetitions, names):
    pdu = hc.v2c.GetBulkRequestPDU()
    hc.v2c.apiBulkPDU.setDefaults(pdu)
    hc.v2c.apiBulkPDU.setRequestID(pdu, reqid)
    hc.v2c.apiBulkPDU.setNonRepeaters(pdu, 0)
    hc.v2c.apiBulkPDU.setMaxRepetitions(pdu, max_repetitions)
    hc.v2c.apiBulkPDU.setVarBinds(pdu, [(n, hc.v2c.Null()) for n in names])
    msg = hc.v2c.Message()
    hc.v2c.apiMessage.setDefaults(msg)
    hc.v2c.apiMessage.setCommunity(msg, b"public")
    hc.v2c.apiMessage.setPDU(msg, pdu)
    return hc.encoder.encode(msg)


def hostile(binary):
    port = free_port()
    # Under AddressSanitizer freed memory waits in a quarantine, which the
    # resident size would count as growth.
    asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0") if o)
    agent = Orvand(binary, ACCESS, ["-f", "-Le", "-C", "-c", "orvand.conf",
                                    "udp:127.0.0.1:%d" % port], port=port,
                   extra_env={"ASAN_OPTIONS": asan})
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(64)]
    try:
        check("hostile: agent listening", started(agent))
        pid = agent.proc.pid

        # Floods from many source ports: wrong communities, and SNMPv3
        # messages of ever new engine IDs and user names, signed or not.
        # Memory levels off after a warm-up.
        rng = random.Random(20)
        get_pdu = hc.make_pdu("get-request", 1, [(hc.SYS_DESCR, None)])

        def wrong_community(i):
            return hc.v2c_get(rng.randrange(1 << 30), b"bad-%08x" % rng.randrange(1 << 32))

        def stranger(i):
            engine = os.urandom(rng.randrange(5, 32))
            return hc.encode_v3(rng.randrange(1 << 30),
                                hc.FLAG_REPORTABLE | (hc.FLAG_AUTH if i % 2 else 0), engine,
                                rng.randrange(1 << 31), rng.randrange(1 << 31),
                                os.urandom(rng.randrange(1, 32)), get_pdu,
                                context_engine_id=engine, digest=os.urandom(hc.DIGEST_LEN))

        for name, make in (("wrong-community flood", wrong_community),
                           ("SNMPv3 strangers' flood", stranger)):
            flood(sockets, port, [make(i) for i in range(3000)])
            answers_get(port)
            warm = rss_kib(pid)
            flood(sockets, port, [make(i) for i in range(30000)])
            check(name + ": still answering", answers_get(port))
            grown = rss_kib(pid) - warm
            check(name + ": memory does not grow with it (%d KiB)" % grown, grown < 1024,
                  "%d KiB" % grown)

        # SNMPv3: discovery, then a forged digest and a signed message far
        # outside the time window get the report and no answer; the same
        # message inside the window is answered, so the message is sound.
        probe = hc.encode_v3(1, hc.FLAG_REPORTABLE, b"", 0, 0, b"",
                             hc.make_pdu("get-request", 1, []))
        found = [hc.decode_v3(a) for a in raw_exchange(port, probe)]
        found = [m for m in found if m is not None and m["kind"] == "report"]
        check("SNMPv3 discovery: a report with the engine ID", bool(found))
        if found:
            engine, boots, now = found[0]["engine_id"], found[0]["boots"], found[0]["time"]
            key = hc.localized_key("demo pass phrase", engine)
            get_pdu = hc.make_pdu("get-request", 77, [(hc.SYS_DESCR, None)])
            flags = hc.FLAG_AUTH | hc.FLAG_REPORTABLE
            cases = [
                ("signed, in the time window", dict(key=key, engine_time=now), None),
                ("forged digest", dict(digest=os.urandom(hc.DIGEST_LEN), engine_time=now),
                 hc.WRONG_DIGESTS),
                ("signed, 1000 s ahead of the window", dict(key=key, engine_time=now + 1000),
                 NOT_IN_TIME_WINDOWS),
            ]
            for n, (name, fields, report) in enumerate(cases):
                engine_time = fields.pop("engine_time")
                message = hc.encode_v3(100 + n, flags, engine, boots, engine_time, b"demo",
                                       get_pdu, context_engine_id=engine, **fields)
                got = [hc.decode_v3(a) for a in raw_exchange(port, message)]
                kinds = [m["kind"] if m else "undecodable" for m in got]
                if report is None:
                    check("SNMPv3 %s: answered" % name, kinds == ["response"], "%r" % kinds)
                else:
                    check("SNMPv3 %s: the report, no answer" % name,
                          kinds == ["report"] and hc.report_oids(got) == [report],
                          "%r %r" % (kinds, hc.report_oids(got)))

        # GETBULK asking for the largest repetition count over many names.
        before = rss_kib(pid)
        started_at = time.monotonic()
        got = raw_exchange(port, bulk_request(91, 2147483647, [(1, 3, 6, 1)] * 60), 5, True)
        took = time.monotonic() - started_at
        decoded = [hc.decode_v2c(a) for a in got]
        check("GETBULK max-repetitions 2^31-1: one bounded answer",
              len(got) == 1 and len(got[0]) <= 65507 and decoded[0] is not None
              and decoded[0]["reqid"] == 91, "%r" % [len(a) for a in got])
        check("GETBULK max-repetitions 2^31-1: answered at once (%.2f s)" % took, took < 3)
        check("GETBULK max-repetitions 2^31-1: no lasting memory",
              rss_kib(pid) - before < 4096, "%d KiB" % (rss_kib(pid) - before))

        # Garbage: broken BER, lengths beyond the datagram, every cut of a
        # good request, random octets.
        good = hc.v2c_get(5)
        garbage = [b"", b"\x30", b"\x30\x84\xff\xff\xff\xff", b"\x30\x80\x02\x01\x01\x00\x00",
                   b"\x30\x03\x02\x01\x09", b"\x30\x06\x02\x01\x03\x04\x01\x00",
                   good[:2] + b"\x02\x05\x00\x00\x00\x00\x01" + good[5:],
                   bytes([0x30, 0x82, 0xff, 0xff]) + good[2:]]
        garbage += [good[:n] for n in range(1, len(good))]
        garbage += [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 400)))
                    for _ in range(500)]
        garbage += [bytes([0x30, 0x81, rng.randrange(256)])
                    + bytes(rng.randrange(256) for _ in range(rng.randrange(200)))
                    for _ in range(500)]
        flood(sockets, port, garbage)
        check("garbage datagrams: still running", agent.proc.poll() is None)
        check("garbage datagrams: still answering", answers_get(port))
    finally:
        for s in sockets:
            s.close()
        agent.cleanup()


# ---- a new user after scripts/demo ----

def demo_command(source_dir, orvand, apps_dir, persist, port):
    """The script's own lines with what only prepares the build left out:
    its environment, configuration file and command line, on a free port
    and a persistent directory of the test's."""
    lines = []
    for line in open(os.path.join(source_dir, "scripts", "demo")).read().splitlines():
        if line.startswith('"$top/scripts/deps"') or line.startswith('"$top/scripts/build"'):
            continue
        lines.append(line)
    text = "\n".join(lines) + "\n"
    for old, new in (('top=$(cd "$(dirname "$0")/.." && pwd)', 'top="%s"' % source_dir),
                     ('persist="$top/build/demo-persist"', 'persist="%s"' % persist),
                     ('"$top/build/agent/orvand"', '"%s"' % orvand),
                     ('apps="$top/build/apps"', 'apps="%s"' % apps_dir),
                     ("127.0.0.1:1161", "127.0.0.1:%d" % port)):
        check("scripts/demo: holds %s" % old, old in text)
        text = text.replace(old, new)
    return text


def run_tool(apps_dir, tool, *args):
    """A tool from the build tree as a user runs it: no MIB variables set."""
    env = dict(os.environ)
    for name in ("MIBS", "MIBDIRS", "MIBFILES"):
        env.pop(name, None)
    proc = subprocess.run([os.path.join(apps_dir, tool)] + list(args), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return proc.returncode, proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")


class Demo:
    """scripts/demo's agent on a free port; a key on its input stops it."""

    def __init__(self, script, home, port):
        env = dict(os.environ)
        for name in ("MIBS", "MIBDIRS", "SNMPCONFPATH", "SNMP_PERSISTENT_DIR"):
            env.pop(name, None)
        env["SNMP_IGNORE_WINDOWS_REGISTRY"] = "1"
        self.port = port
        self.proc = subprocess.Popen(["sh", script], env=env, cwd=home, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def told(self, seconds=15):
        """The lines the demo prints on its standard output, up to the one
        that names the next command to try."""
        lines, pending, end = [], b"", time.time() + seconds
        while time.time() < end and not any(l.startswith("  ") for l in lines):
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                break
            pending += chunk
            *done, pending = pending.split(b"\n")
            lines += [d.decode(errors="replace") for d in done]
        return lines

    def stop(self):
        self.proc.stdin.write(b"q")
        self.proc.stdin.flush()
        _, err = self.proc.communicate(timeout=10)
        return self.proc.returncode, err.decode(errors="replace")

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            # Reaped first: the script's waiter gives up once the agent is gone.
            self.proc.wait()
            self.proc.communicate()


def engine_boots(port):
    probe = hc.encode_v3(1, hc.FLAG_REPORTABLE, b"", 0, 0, b"", hc.make_pdu("get-request", 1, []))
    found = [m for m in map(hc.decode_v3, raw_exchange(port, probe, 1.5, True)) if m]
    return (found[0]["engine_id"], found[0]["boots"]) if found else (None, None)


def demo(binary, apps_dir, mib_dir, source_dir):
    apps_dir, mib_dir = os.path.abspath(apps_dir), os.path.abspath(mib_dir)
    if not os.path.isfile(os.path.join(mib_dir, "SNMPv2-MIB")):
        print("skipped: no MIB modules in %s" % mib_dir)
        sys.exit(SKIP)
    # DISMAN-EVENT-MIB, on the default module list, names sysUpTime's
    # instance; the printed name is then that one.
    uptime_name = ("DISMAN-EVENT-MIB::sysUpTimeInstance"
                   if os.path.isfile(os.path.join(mib_dir, "DISMAN-EVENT-MIB"))
                   else "SNMPv2-MIB::sysUpTime.0")
    home = tempfile.mkdtemp(prefix="orvand-demo-")
    persist = os.path.join(home, "persist")
    port = free_port()
    script = os.path.join(home, "demo")
    with open(script, "w") as f:
        f.write(demo_command(os.path.abspath(source_dir), binary, apps_dir, persist, port))
    P = "127.0.0.1:%d" % port
    agent = Demo(script, home, port)
    try:
        check("demo: listening in the foreground", started(agent))
        # The command it prints, run as printed, with nothing set.
        told = agent.told()
        try_line = [l for l in told if l.startswith("  ")]
        check("demo: prints the next command once the agent answers",
              len(try_line) == 1 and told[0].startswith("The agent answers on udp:127.0.0.1:%d"
                                                        % port), repr(told))
        if try_line:
            argv = shlex.split(try_line[0])
            status, out, err = run_tool(os.path.dirname(argv[0]), os.path.basename(argv[0]),
                                        *argv[1:])
            check("demo: the printed command works as printed",
                  argv[0] == os.path.join(apps_dir, "wexmor") and status == 0
                  and out == "SNMPv2-MIB::sysDescr.0 = STRING: %s\n" % linux_descr(),
                  repr((argv, status, out, err)))
        first_engine = engine_boots(port)
        status, out, err = run_tool(apps_dir, "wexmor", "-v", "2c", "-c", "public", P,
                                    "sysDescr.0", "sysName.0", "sysLocation.0")
        check("demo: wexmor prints sysDescr, sysName and sysLocation",
              status == 0 and out.splitlines() == [
                  "SNMPv2-MIB::sysDescr.0 = STRING: " + linux_descr(),
                  "SNMPv2-MIB::sysName.0 = STRING: " + socket.gethostname(),
                  "SNMPv2-MIB::sysLocation.0 = STRING: Varlune demo"], out + err)
        status, out, err = run_tool(apps_dir, "wexmor", "-v", "3", "-u", "demo", "-l",
                                    "authNoPriv", "-a", "MD5", "-A", "demo pass phrase", P,
                                    "sysUpTime.0")
        check("demo: user demo at authNoPriv reads sysUpTime.0",
              status == 0 and out.startswith(uptime_name + " = Timeticks: ("),
              out + err)
        # The README's pass-phrase change, and back again.
        demo_v3 = ["-v", "3", "-u", "demo", "-l", "authNoPriv", "-a", "MD5", "-A"]
        status, out, err = run_tool(apps_dir, "pomrick", *(demo_v3 + [
            "demo pass phrase", P, "passwd", "demo pass phrase", "new pass phrase"]))
        check("demo: pomrick passwd changes demo's pass phrase",
              status == 0 and out == "SNMPv3 Key(s) successfully changed.\n", out + err)
        status, out, err = run_tool(apps_dir, "wexmor", *(demo_v3 + [
            "new pass phrase", P, "sysUpTime.0"]))
        check("demo: wexmor with the new phrase reads sysUpTime.0",
              status == 0 and out.startswith(uptime_name + " = Timeticks: ("), out + err)
        status, out, err = run_tool(apps_dir, "wexmor", *(demo_v3 + [
            "demo pass phrase", P, "sysUpTime.0"]))
        check("demo: the old phrase no longer does", status == 1, out + err)
        status, out, err = run_tool(apps_dir, "pomrick", *(demo_v3 + [
            "new pass phrase", P, "passwd", "new pass phrase", "demo pass phrase"]))
        check("demo: and back to the demo pass phrase", status == 0, out + err)
        status, out, err = run_tool(apps_dir, "norrith", *(demo_v3 + [
            "demo pass phrase", P, "sysContact.0", "s", "intruder"]))
        check("demo: demo writes nothing else", status == 2 and "noAccess" in err, out + err)
        status, out, err = run_tool(apps_dir, "norrith", "-v", "2c", "-c", "private",
                                    P, "sysContact.0", "s", "admin")
        check("demo: norrith sets sysContact.0 with private",
              status == 0 and out == "SNMPv2-MIB::sysContact.0 = STRING: admin\n", out + err)
        status, out, err = run_tool(apps_dir, "norrith", "-v", "2c", "-c", "public",
                                    P, "sysContact.0", "s", "intruder")
        check("demo: norrith with public gets noAccess, exit 2",
              status == 2 and "Error in packet.\nReason: noAccess\n"
              "Failed object: SNMPv2-MIB::sysContact.0\n" in err, "%d %s" % (status, err))
        ind, status, vbs = get(port, v2c("public"), SYS_LOCATION, SYS_CONTACT)
        check("demo: pysnmp reads the location and the new contact",
              ind is None and [text_of(v) for _, v in vbs] == ["Varlune demo", "admin"],
              "%s %r" % (ind, vbs))
        status, err = agent.stop()
        check("demo: a key stops it, exit 0", status == 0, err)
        check("demo: persistent data in its directory",
              os.path.exists(os.path.join(persist, "orvand.conf")))
        shipped = sorted(os.listdir(mib_dir))
        missing = [m for m in shipped if "Cannot find module (%s)" % m in err]
        check("demo: the modules we ship are found", shipped and not missing,
              "%r\n%s" % (missing, err))
        others = [line for line in err.splitlines() if line.startswith("Cannot find module")]
        if others:
            print("note: the demo reports modules the suite does not ship:\n  " +
                  "\n  ".join(others))
    finally:
        agent.cleanup()

    # Started again on the same persistent directory: the SET value, the
    # engine ID and one boot more.
    agent = Demo(script, home, port)
    try:
        check("demo again: listening", started(agent))
        ind, _, vbs = get(port, v2c("public"), SYS_CONTACT)
        check("demo again: the contact set before the restart",
              ind is None and vbs and text_of(vbs[0][1]) == "admin", "%s %r" % (ind, vbs))
        engine = engine_boots(port)
        check("demo again: the same engine ID, one boot more",
              first_engine[0] is not None and engine == (first_engine[0], first_engine[1] + 1),
              "%r then %r" % (first_engine, engine))
        status, out, err = run_tool(apps_dir, "wexmor", "-v", "3", "-u", "demo", "-l",
                                    "authNoPriv", "-a", "MD5", "-A", "demo pass phrase", P,
                                    "sysUpTime.0")
        check("demo again: user demo still reads sysUpTime.0", status == 0, out + err)
    finally:
        agent.cleanup()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    groups = {"manager": manager, "system": system, "hostile": hostile, "demo": demo}
    groups[group](binary, *sys.argv[3:])
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
