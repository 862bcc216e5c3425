"""orvand as AgentX master on 127.0.0.1, asked by pysnmp's manager, with
subagents that nobody here wrote (pyagentx, bridged with socat) and a raw
peer of the test's own that speaks both byte orders and misbehaves.

Usage: master_test.py ORVAND GROUP, GROUP one of "pyagentx", "raw",
"sockets" or "debug". Exit 0 when every check passed, 1 on a failure, 77
when a peer is missing.
"""

import os
import shutil
import stat
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "orvand"))
sys.path.insert(0, os.path.join(HERE, ".."))
from orvand_test import SKIP, Orvand, Receiver, check, failures, free_port  # noqa: E402

try:
    from pysnmp.hlapi import (CommunityData, ContextData, Integer32, ObjectIdentity, ObjectType,
                              OctetString, SnmpEngine, bulkCmd, getCmd,
                              nextCmd, setCmd)
    from pysnmp.proto import rfc1905
    from pysnmp_common import local_target, oid_key as key, walk_rows
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

BASE = "1.3.6.1.4.1.9999"
GEN_ERR, NOT_WRITABLE = 5, 17
OPEN, CLOSE, REGISTER, UNREGISTER, GET, GETNEXT = 1, 2, 3, 4, 5, 6
NOTIFY, PING, INDEX_ALLOCATE, RESPONSE = 12, 13, 14, 18
SYS_UPTIME0 = "1.3.6.1.2.1.1.3.0"
TRAP_OID0 = "1.3.6.1.6.3.1.1.4.1.0"


# ---- a small AgentX codec of the test's own ----

def oid_parts(text):
    return [int(x) for x in text.split(".")] if text else []


def enc_oid(text, net, include=0):
    parts = oid_parts(text)
    prefix = 0
    if len(parts) >= 5 and parts[:4] == [1, 3, 6, 1] and 0 < parts[4] < 256:
        prefix, parts = parts[4], parts[5:]
    order = ">" if net else "<"
    return bytes([len(parts), prefix, include, 0]) + b"".join(
        struct.pack(order + "I", p) for p in parts)


def enc_str(data, net):
    order = ">" if net else "<"
    return struct.pack(order + "I", len(data)) + data + b"\0" * ((4 - len(data) % 4) % 4)


def enc_vb(vtype, name, value, net):
    order = ">" if net else "<"
    return struct.pack(order + "HH", vtype, 0) + enc_oid(name, net) + value


def packet(ptype, payload, net, sid=0, tid=0, pid=0, flags=0):
    order = ">" if net else "<"
    flags |= 0x10 if net else 0
    return struct.pack(order + "BBBBIIII", 1, ptype, flags, 0, sid, tid, pid,
                       len(payload)) + payload


def dec_oid(data, at, net):
    n, prefix, include = data[at], data[at + 1], data[at + 2]
    order = ">" if net else "<"
    parts = list(struct.unpack_from(order + "%dI" % n, data, at + 4))
    if prefix:
        parts = [1, 3, 6, 1, prefix] + parts
    return ".".join(str(p) for p in parts), include, at + 4 + 4 * n


def read_frame(sock, timeout):
    """One AgentX frame as a dict of its header fields and body, or None at end of stream."""
    sock.settimeout(timeout)
    head = b""
    while len(head) < 20:
        chunk = sock.recv(20 - len(head))
        if not chunk:
            return None
        head += chunk
    net = bool(head[2] & 0x10)
    order = ">" if net else "<"
    _, ptype, flags, _, sid, tid, pid, length = struct.unpack(order + "BBBBIIII", head)
    body = b""
    while len(body) < length:
        chunk = sock.recv(length - len(body))
        if not chunk:
            return None
        body += chunk
    return {"type": ptype, "flags": flags, "sid": sid, "tid": tid, "pid": pid, "body": body,
            "net": net}


class Peer:
    """A raw AgentX connection in one byte order."""

    def __init__(self, port, net):
        self.net = net
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sid = 0
        self.pid = 100

    def close(self):
        self.sock.close()

    def send(self, ptype, payload=b"", sid=None, flags=0, pid=None):
        self.pid += 1
        self.sock.sendall(packet(ptype, payload, self.net, self.sid if sid is None else sid, 0,
                                 self.pid if pid is None else pid, flags))

    def read(self, timeout=5):
        pdu = read_frame(self.sock, timeout)
        if pdu is None:
            return None
        ptype, body = pdu["type"], pdu["body"]
        order = ">" if pdu["net"] else "<"
        net = pdu["net"]
        if ptype == RESPONSE:
            pdu["uptime"], pdu["error"], pdu["index"] = struct.unpack_from(order + "IHH", body)
        if ptype in (GET, GETNEXT):
            at, ranges = 0, []
            while at < len(body):
                start, include, at = dec_oid(body, at, net)
                end, _, at = dec_oid(body, at, net)
                ranges.append((start, include, end))
            pdu["ranges"] = ranges
        return pdu

    def ask(self, ptype, payload=b"", **kw):
        self.send(ptype, payload, **kw)
        return self.read()

    def open(self):
        answer = self.ask(OPEN, bytes([0, 0, 0, 0]) + enc_oid(BASE, self.net) +
                          enc_str(b"raw peer", self.net))
        self.sid = answer["sid"]
        return answer

    def register(self, oid, priority=127, range_subid=0, bound=None, sid=None):
        payload = bytes([0, priority, range_subid, 0]) + enc_oid(oid, self.net)
        if range_subid:
            payload += struct.pack(">I" if self.net else "<I", bound)
        return self.ask(REGISTER, payload, sid=sid)

    def unregister(self, oid, priority=127, range_subid=0, bound=None):
        payload = bytes([0, priority, range_subid, 0]) + enc_oid(oid, self.net)
        if range_subid:
            payload += struct.pack(">I" if self.net else "<I", bound)
        return self.ask(UNREGISTER, payload)

    def answer(self, request, error=0, varbinds=b""):
        order = ">" if self.net else "<"
        payload = struct.pack(order + "IHH", 0, error, 1 if error else 0) + varbinds
        self.sock.sendall(packet(RESPONSE, payload, self.net, request["sid"], request["tid"],
                                 request["pid"]))


# ---- the manager's side ----

def target(port, timeout=3, retries=0):
    return local_target(port, timeout, retries)


def get(port, *names, timeout=3):
    ind, status, index, vbs = next(getCmd(SnmpEngine(), CommunityData("public", mpModel=1),
                                          target(port, timeout), ContextData(),
                                          *[ObjectType(ObjectIdentity(n)) for n in names]))
    return (str(ind) if ind else None, int(status), int(index),
            [(str(n), v) for n, v in vbs])


def getnext(port, name):
    ind, status, index, vbs = next(nextCmd(SnmpEngine(), CommunityData("public", mpModel=1),
                                           target(port), ContextData(),
                                           ObjectType(ObjectIdentity(name)),
                                           lexicographicMode=True))
    return (str(ind) if ind else None, int(status), [(str(n), v) for n, v in vbs])


def set_(port, *pairs):
    ind, status, index, vbs = next(setCmd(SnmpEngine(), CommunityData("private", mpModel=1),
                                          target(port), ContextData(),
                                          *[ObjectType(ObjectIdentity(n), v) for n, v in pairs]))
    return str(ind) if ind else None, int(status), int(index)


def walk(port, start, bulk=False, within=False):
    engine, auth = SnmpEngine(), CommunityData("public", mpModel=1)
    first = ObjectType(ObjectIdentity(start))
    gen = (bulkCmd(engine, auth, target(port), ContextData(), 0, 4, first,
                   lexicographicMode=not within) if bulk else
           nextCmd(engine, auth, target(port), ContextData(), first,
                   lexicographicMode=not within))
    return walk_rows(gen, 3000)


def in_thread(fn, *args, **kw):
    box = {}

    def run():
        box["result"] = fn(*args, **kw)

    t = threading.Thread(target=run)
    t.start()
    return t, box


def master(binary, extra="", args=(), listen=None):
    """orvand as master; agentxsocket LISTEN, by default TCP on a free port."""
    port, ax = free_port(), free_port()
    if listen is None:
        listen = "tcp:127.0.0.1:%d" % ax
    config = ("rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\nmaster agentx\n" +
              ("agentxsocket %s\n" % listen if listen else "")) + extra
    agent = Orvand(binary, config, ["-f", "-Le", "-C", "-c", "orvand.conf"] + list(args) +
                   ["udp:127.0.0.1:%d" % port], port=port)
    agent.ax = ax
    end = time.time() + 10
    while time.time() < end and agent.proc.poll() is None:
        try:
            if listen.startswith("tcp:") or "-x" in args:
                socket.create_connection(("127.0.0.1", ax), timeout=1).close()
                return agent
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                probe.connect(listen)
                return agent
            finally:
                probe.close()
        except OSError:
            pass
        time.sleep(0.1)
    return agent


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# ---- groups ----

def pyagentx_group(binary):
    for over_tcp in (False, True):
        result = pyagentx_run(binary, over_tcp)
        if result == SKIP:
            return SKIP
    return 0


def pyagentx_run(binary, over_tcp):
    """pyagentx straight on the master's Unix socket, or over -x tcp:...
    through socat."""
    try:
        import pyagentx  # noqa: F401
    except ImportError:
        print("skipped: pyagentx not available")
        return SKIP
    if shutil.which("socat") is None:
        print("skipped: socat not available")
        return SKIP
    how = "tcp via socat: " if over_tcp else "unix: "
    work = tempfile.mkdtemp(prefix="agentx-test-")
    if over_tcp:
        ax = free_port()
        agent = master(binary, args=["-x", "tcp:127.0.0.1:%d" % ax], listen="")
        agent.ax = ax
        sock = os.path.join(work, "bridge.sock")
    else:
        sock = os.path.join(work, "agentx", "master")
        agent = master(binary, listen=sock)
    bridge = sub = None
    try:
        check(how + "master listening", agent.proc.poll() is None)
        sets = os.path.join(work, "sets")
        if over_tcp:
            # pyagentx speaks over a Unix socket; socat carries it to the TCP port.
            bridge = subprocess.Popen(["socat", "UNIX-LISTEN:%s,fork" % sock,
                                       "TCP:127.0.0.1:%d" % agent.ax],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(50):
                if os.path.exists(sock):
                    break
                time.sleep(0.1)
        sub = subprocess.Popen([sys.executable, os.path.join(HERE, "pyagentx_subagent.py"), sock,
                                sets], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        values = None
        for _ in range(50):
            _, _, _, vbs = get(agent.port, BASE + ".1.0")
            if vbs and vbs[0][1].prettyPrint() == "42":
                values = vbs
                break
            time.sleep(0.2)
        check(how + "pyagentx registered and answers GET", values is not None)
        want = [(BASE + ".1.0", "42"), (BASE + ".2.0", "hello"),
                (BASE + ".3.0", str(2 ** 40 + 5))]
        for bulk in (False, True):
            # From the enterprises subtree, below which the agent's own
            # tables stand before the subagent's: the MIB-II tables of a
            # busy host would make a walk from the top long.
            rows = walk(agent.port, "1.3.6.1.4.1", bulk)
            names = [n for n, _ in rows] if isinstance(rows, list) else []
            kind = "GETBULK" if bulk else "GETNEXT"
            check(kind + " walk strictly increasing",
                  names and all(key(a) < key(b) for a, b in zip(names, names[1:])), "%r" % rows)
            ours = [r for r in rows if r[0].startswith(BASE + ".")] if names else []
            check(kind + " walk: the subagent's three values in order", ours == want,
                  "%r" % ours)
            after = [n for n in names if key(n) > key(BASE + ".3.0")]
            before = [n for n in names if key(n) < key(BASE)]
            check(kind + " walk: goes on past the subagent into the next subtree",
                  before and (after or names[-1] == BASE + ".3.0"), "%r" % names[-3:])
        _, status, _ = set_(agent.port, (BASE + ".2.0", OctetString("written")))
        time.sleep(0.3)
        log = open(sets).read() if os.path.exists(sets) else ""
        check(how + "SET reaches the set handler", status == 0 and "written" in log,
              "%s %r" % (status, log))
        _, status, index = set_(agent.port, (BASE + ".2.0", OctetString("again")),
                                (BASE + ".1.0", Integer32(3)))
        check(how + "a read-only object: notWritable at its index",
              status == NOT_WRITABLE and index == 2, "%s %s" % (status, index))
        sub.kill()
        sub.wait()
        sub = None
        gone = None
        for _ in range(40):
            _, _, _, vbs = get(agent.port, BASE + ".1.0")
            if vbs and vbs[0][1].tagSet == rfc1905.noSuchObject.tagSet:
                gone = vbs
                break
            time.sleep(0.25)
        check(how + "pyagentx gone: noSuchObject", gone is not None)
        check(how + "master still running", agent.proc.poll() is None)
    finally:
        for p in (sub, bridge):
            if p is not None:
                p.kill()
                p.wait()
        agent.cleanup()
        shutil.rmtree(work, ignore_errors=True)
    return 0


def raw_group(binary):
    receiver = Receiver()
    agent = master(binary, "agentxTimeout 1\nagentxRetries 0\ntrap2sink 127.0.0.1:%d public\n"
                   % receiver.port)
    try:
        check("master listening", agent.proc.poll() is None)
        for net in (False, True):
            order = "network order" if net else "little-endian"
            a, b = Peer(agent.ax, net), Peer(agent.ax, net)
            try:
                check(order + ": Open", a.open()["error"] == 0 and a.sid != 0)
                b.open()
                sub = BASE if not net else BASE + ".5"
                ifindex = "1.3.6.1.2.1.2.2.1.1.1"
                stray = 0x7654321
                cases = [
                    ("Register", lambda: a.register(sub)["error"], 0),
                    ("the same region again", lambda: b.register(sub)["error"], 263),
                    ("the same region at another priority",
                     lambda: b.register(sub, priority=100)["error"], 0),
                    ("a range of five", lambda: a.register(ifindex, 127, 10, 5)["error"], 0),
                    ("the range unregistered", lambda: a.unregister(ifindex, 127, 10, 5)["error"],
                     0),
                    ("USM's user table", lambda: a.register("1.3.6.1.6.3.15.1.2.2")["error"],
                     267),
                    ("VACM", lambda: a.register("1.3.6.1.6.3.16")["error"], 267),
                    ("a region holding both", lambda: a.register("1.3.6.1.6.3")["error"], 267),
                    ("an unknown session",
                     lambda: (lambda r: (r["error"], r["sid"]))(a.ask(PING, sid=stray)),
                     (257, stray)),
                    ("another's region", lambda: b.unregister(sub)["error"], 264),
                    ("Notify with sysUpTime first",
                     lambda: a.ask(NOTIFY, enc_vb(67, SYS_UPTIME0, struct.pack(
                         ">I" if net else "<I", 5), net) + enc_vb(6, TRAP_OID0, enc_oid(
                             "1.3.6.1.4.1.9999.0.1", net, 1), net))["error"], 0),
                    ("Notify with snmpTrapOID first",
                     lambda: a.ask(NOTIFY, enc_vb(6, TRAP_OID0, enc_oid(
                         "1.3.6.1.4.1.9999.0.2", net, 1), net))["error"], 0),
                    ("Notify with another varbind first",
                     lambda: a.ask(NOTIFY, enc_vb(5, SYS_UPTIME0 + ".1", b"", net))["error"], 268),
                ]
                for what, run, want in cases:
                    got = run()
                    check("%s: %s" % (order, what), got == want, "%r" % (got,))
                notes = receiver.wait_for(
                    lambda n: n[1].get("trapoid") == "1.3.6.1.4.1.9999.0.2", 5)
                trapoids = [n[1].get("trapoid") for n in notes]
                check(order + ": both Notifies reach the receiver",
                      "1.3.6.1.4.1.9999.0.1" in trapoids and "1.3.6.1.4.1.9999.0.2" in trapoids,
                      "%r" % trapoids)
                # IndexAllocate of three where the third is taken: none stay.
                idx = "1.3.6.1.4.1.9999.9"
                value = lambda v: enc_vb(2, idx, struct.pack(">I" if net else "<I", v), net)
                first = b.ask(INDEX_ALLOCATE, value(7))
                answer = a.ask(INDEX_ALLOCATE, value(5) + value(6) + value(7))
                again = a.ask(INDEX_ALLOCATE, value(5) + value(6))
                check(order + ": IndexAllocate with a taken value: 260, echoing three, none kept",
                      first["error"] == 0 and answer["error"] == 260
                      and len(answer["body"]) == 8 + 3 * len(value(5)) and again["error"] == 0,
                      "%r %r %r" % (first["error"], answer["error"], again["error"]))
                # Close the only session of b: the connection stays and opens again.
                check(order + ": Close", b.ask(CLOSE, bytes([1, 0, 0, 0]))["error"] == 0)
                check(order + ": Open again after Close", b.open()["error"] == 0)
                # A type the decoder does not know gets no answer.
                b.send(19)
                try:
                    late = b.read(timeout=1)
                except socket.timeout:
                    late = "none"
                check(order + ": type 19 unanswered", late == "none", "%r" % (late,))
            finally:
                a.close()
                b.close()
            time.sleep(0.3)
            # The connections gone, their index values are free again.
            c = Peer(agent.ax, net)
            try:
                c.open()
                value = enc_vb(2, "1.3.6.1.4.1.9999.9", struct.pack(">I" if net else "<I", 7), net)
                check(order + ": a dropped connection's index values are free again",
                      c.ask(INDEX_ALLOCATE, value)["error"] == 0)
                c.ask(15, value)
            finally:
                c.close()

        # Errors outside the SNMP range reach the manager as genErr: an
        # AgentX error, and one that would pass for an exception value.
        p = Peer(agent.ax, True)
        p.open()
        p.register("1.3.6.1.4.1.8888")
        for error in (263, 129, 65535):
            t, box = in_thread(get, agent.port, "1.3.6.1.4.1.8888.1.0")
            request = p.read()
            p.answer(request, error=error)
            t.join()
            check("an answer with error %d gives genErr" % error, box["result"][1] == GEN_ERR,
                  "%r" % (box["result"],))

        # Two sessions on one connection: a GET of both regions goes as one
        # request per session, each carrying its own session's ID.
        first_sid = p.sid
        p.register("1.3.6.1.4.1.7771")
        p.open()
        second_sid = p.sid
        p.register("1.3.6.1.4.1.7772")
        t, box = in_thread(get, agent.port, "1.3.6.1.4.1.7771.1.0", "1.3.6.1.4.1.7772.1.0")
        seen = {}
        for _ in range(2):
            try:
                request = p.read(timeout=3)
            except OSError:
                break
            name = request["ranges"][0][0]
            seen[name] = (request["sid"], len(request["ranges"]))
            p.answer(request, varbinds=enc_vb(2, name, struct.pack(">I", 1), True))
        t.join()
        check("requests grouped per AgentX session, each with its session's ID",
              seen == {"1.3.6.1.4.1.7771.1.0": (first_sid, 1),
                       "1.3.6.1.4.1.7772.1.0": (second_sid, 1)} and box["result"][1] == 0,
              "%r %r %r" % (seen, first_sid, second_sid))
        p.sid = first_sid

        # A GET answer naming another OID does not reach the manager.
        t, box = in_thread(get, agent.port, "1.3.6.1.4.1.8888.1.0")
        request = p.read()
        p.answer(request, varbinds=enc_vb(2, "1.3.6.1.4.1.8888.2.0", struct.pack(">I", 1), True))
        t.join()
        _, status, _, vbs = box["result"]
        check("a GET answer naming another OID: the manager sees the OID asked, no value",
              status == 0 and vbs and vbs[0][0] == "1.3.6.1.4.1.8888.1.0"
              and vbs[0][1].tagSet == rfc1905.noSuchObject.tagSet, "%r" % (box["result"],))

        # A GETNEXT answer below its start counts as endOfMibView: the
        # walk moves on, never back.
        p.register("1.3.6.1.4.1.8889")
        t, box = in_thread(getnext, agent.port, "1.3.6.1.4.1.8888.5")
        request = p.read()
        start = request["ranges"][0][0]
        p.answer(request, varbinds=enc_vb(2, "1.3.6.1.4.1.8888.1.0", struct.pack(">I", 1), True))
        following = p.read()
        p.answer(following, varbinds=enc_vb(2, "1.3.6.1.4.1.8889.1.0", struct.pack(">I", 7),
                                            True))
        t.join()
        ind, status, vbs = box["result"]
        check("a GETNEXT answer below its start: the walk moves on",
              start == "1.3.6.1.4.1.8888.5" and following["ranges"][0][0] == "1.3.6.1.4.1.8889"
              and status == 0 and vbs and vbs[0][0] == "1.3.6.1.4.1.8889.1.0",
              "%r %r" % (start, box["result"]))

        # Silence: genErr after agentxTimeout 1, and the connection closed.
        t, box = in_thread(get, agent.port, "1.3.6.1.4.1.8888.1.0", timeout=6)
        request = p.read()
        # Meanwhile the master answers what it serves itself at once.
        began = time.time()
        _, own_status, _, own = get(agent.port, SYS_UPTIME0)
        quick = time.time() - began
        t.join()
        check("a silent subagent does not hold up the master's own answers",
              own_status == 0 and own and quick < 0.8, "%.2fs" % quick)
        closed = None
        try:
            p.sock.settimeout(3)
            closed = p.sock.recv(100) == b""
        except OSError:
            closed = True
        check("a silent subagent: genErr, connection closed",
              box["result"][1] == GEN_ERR and closed, "%r %r" % (box["result"], closed))
        p.close()

        # A length of 0x7fffffff closes at once, the memory stays flat.
        before = rss_kb(agent.proc.pid)
        for net in (False, True):
            s = socket.create_connection(("127.0.0.1", agent.ax), timeout=5)
            order = ">" if net else "<"
            s.sendall(struct.pack(order + "BBBBIIII", 1, OPEN, 0x10 if net else 0, 0, 0, 0, 1,
                                  0x7fffffff) + b"\0" * 4096)
            s.settimeout(3)
            try:
                data = s.recv(100)
            except OSError:
                data = b""
            check("a 0x7fffffff length closes the connection (%s)" %
                  ("network order" if net else "little-endian"), data == b"")
            s.close()
        check("memory flat after the huge announcements", rss_kb(agent.proc.pid) < before + 2048,
              "%d -> %d kB" % (before, rss_kb(agent.proc.pid)))
        # A session flood ends at the bound with openFailed.
        flood = Peer(agent.ax, False)
        codes = [flood.open()["error"] for _ in range(80)]
        check("an Open flood ends with openFailed", codes.count(0) == 64 and codes[-1] == 256,
              "%r" % codes[-3:])
        flood.close()
        check("master still running", agent.proc.poll() is None)
    finally:
        receiver.close()
        agent.cleanup()
    return 0


def refused_start(binary, listen):
    """(exit status, standard error) of a master that must not start."""
    port = free_port()
    agent = Orvand(binary, "master agentx\nagentxsocket %s\n" % listen,
                   ["-f", "-Le", "-C", "-c", "orvand.conf", "udp:127.0.0.1:%d" % port], port=port)
    try:
        status, _, err = agent.finish(timeout=10)
        return status, err
    finally:
        agent.cleanup()


def dead_socket(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.close()


def sockets_group(binary):
    status, err = refused_start(binary, "tcp:0.0.0.0:%d" % free_port())
    check("tcp:0.0.0.0 refused: the master does not start", status == 1, "%r %r" % (status, err))
    check("the refusal is told", "Couldn't open a master agentx socket" in err, err)

    work = tempfile.mkdtemp(prefix="agentx-sockets-")
    try:
        path = os.path.join(work, "agentx", "master")
        first = master(binary, listen=path)
        try:
            mode = stat.S_IMODE(os.stat(path).st_mode) if os.path.exists(path) else None
            dir_mode = stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode)
            check("the socket is 0600", mode == 0o600, "%r" % mode)
            check("its directory is made 0700", dir_mode == 0o700, "%o" % dir_mode)
            status, err = refused_start(binary, path)
            check("a second master on the same socket fails", status == 1, "%r" % status)
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            p = Peer.__new__(Peer)
            p.net, p.sock, p.sid, p.pid = False, s, 0, 1
            check("the first master serves on", p.open()["error"] == 0)
            s.close()
            first.proc.send_signal(signal.SIGTERM)
            first.finish()
            check("the socket goes at exit", not os.path.exists(path))
        finally:
            first.cleanup()

        # A dead socket of ours is replaced.
        dead_socket(path)
        again = master(binary, listen=path)
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(path)
                served = True
            except OSError:
                served = False
            s.close()
            check("a stale socket is replaced", again.proc.poll() is None and served)
        finally:
            again.cleanup()
        if os.path.exists(path):
            os.unlink(path)

        # A plain file at the path is left as it is, and the master fails.
        with open(path, "w") as f:
            f.write("keep me\n")
        status, err = refused_start(binary, path)
        check("a plain file at the path fails the open", status == 1, "%r" % status)
        check("the plain file is left", open(path).read() == "keep me\n")
        os.unlink(path)

        # A directory others may write to (no sticky bit) is refused.
        open_dir = os.path.join(work, "open")
        os.mkdir(open_dir)
        os.chmod(open_dir, 0o777)
        status, err = refused_start(binary, os.path.join(open_dir, "master"))
        check("a directory writable by others is refused", status == 1, "%r" % status)
        check("no socket left in it", os.listdir(open_dir) == [])
        os.chmod(open_dir, 0o1777)
        sticky = master(binary, listen=os.path.join(open_dir, "master"))
        try:
            check("with the sticky bit it is taken", sticky.proc.poll() is None)
        finally:
            sticky.cleanup()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


def debug_group(binary):
    outputs = {}
    for flags in (["-Ddumph_recv,dumpx_recv,dumpv_recv,agentx"], []):
        agent = master(binary, args=flags)
        try:
            p = Peer(agent.ax, False)
            p.open()
            p.close()
            time.sleep(0.3)
            agent.proc.send_signal(signal.SIGTERM)
            _, out, err = agent.finish()
            outputs[bool(flags)] = out + err
        finally:
            agent.cleanup()
    check("-D shows the Open's command line", "  Command:\t1 (Open)" in outputs[True],
          outputs[True][:400])
    check("without -D, no dump", "Command:" not in outputs[False], outputs[False][:400])
    return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    groups = {"pyagentx": pyagentx_group, "raw": raw_group, "sockets": sockets_group,
              "debug": debug_group}
    result = groups[group](binary)
    if result == SKIP:
        return SKIP
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
