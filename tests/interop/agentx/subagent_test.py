"""orvand as AgentX subagent: under our own master (a second orvand) asked
by pysnmp's manager, and under a scripted master of the test's own that
speaks both byte orders and misbehaves.

Usage: subagent_test.py ORVAND GROUP, GROUP one of "pair", "restart",
"mini", "hostile", "places" or "tshark". Exit 0 when every check passed, 1 on a
failure, 77 when a peer is missing.
"""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "orvand"))
from orvand_test import SKIP, Orvand, Receiver, check, failures, free_port  # noqa: E402
from master_test import (OctetString, enc_oid, enc_str, get, key, packet, read_frame, set_,  # noqa: E402
                         walk)

SYSTEM = "1.3.6.1.2.1.1"
SYS_DESCR0, SYS_UPTIME0, SYS_CONTACT0, SYS_LOCATION0 = (SYSTEM + ".1.0", SYSTEM + ".3.0",
                                                        SYSTEM + ".4.0", SYSTEM + ".6.0")
COLD_START = "1.3.6.1.6.3.1.1.5.1"
OPEN, CLOSE, REGISTER, GET, GETNEXT, GETBULK = 1, 2, 3, 5, 6, 7
TESTSET, COMMITSET, UNDOSET, CLEANUPSET, NOTIFY, PING = 8, 9, 10, 11, 12, 13
ADD_CAPS, RESPONSE = 16, 18
NOT_OPEN, PROCESSING_ERROR = 257, 268
END_OF_MIB_VIEW = 130


# ---- the subagent ----

def subagent(binary, address, extra="", args=()):
    config = "agentxsocket %s\n" % address + extra
    return Orvand(binary, config, ["-f", "-Le", "-C", "-c", "orvand.conf", "-X"] + list(args))


def stderr_so_far(agent):
    """What the agent wrote to standard error until now (it keeps running)."""
    os.set_blocking(agent.proc.stderr.fileno(), False)
    chunk = agent.proc.stderr.read()
    agent.log = getattr(agent, "log", "") + (chunk.decode(errors="replace") if chunk else "")
    return agent.log


def wait_log(agent, text, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if text in stderr_so_far(agent):
            return True
        time.sleep(0.1)
    return text in stderr_so_far(agent)


# ---- a master of the test's own ----

def dec_oid(data, at, net):
    n, prefix, include = data[at], data[at + 1], data[at + 2]
    order = ">" if net else "<"
    parts = list(struct.unpack_from(order + "%dI" % n, data, at + 4))
    full = ([1, 3, 6, 1, prefix] if prefix else []) + parts
    return ".".join(str(p) for p in full), include, prefix, parts, at + 4 + 4 * n


def dec_str(data, at, net):
    (n,) = struct.unpack_from(">I" if net else "<I", data, at)
    return data[at + 4:at + 4 + n], at + 4 + n + (4 - n % 4) % 4


def dec_varbinds(data, at, net):
    order = ">" if net else "<"
    out = []
    while at < len(data):
        vtype, _ = struct.unpack_from(order + "HH", data, at)
        name, _, _, _, at = dec_oid(data, at + 4, net)
        if vtype in (2, 65, 66, 67):
            (value,) = struct.unpack_from(order + "I", data, at)
            at += 4
        elif vtype == 70:
            (value,) = struct.unpack_from(order + "Q", data, at)
            at += 8
        elif vtype in (4, 64, 68):
            value, at = dec_str(data, at, net)
        elif vtype == 6:
            value, _, _, _, at = dec_oid(data, at, net)
        else:
            value = None
        out.append((name, vtype, value))
    return out


def enc_vb(vtype, name, value, net):
    order = ">" if net else "<"
    return struct.pack(order + "HH", vtype, 0) + enc_oid(name, net) + value


def enc_range(start, end, net, include=0):
    return enc_oid(start, net, include) + enc_oid(end, net)


class Link:
    """One accepted connection from the subagent."""

    def __init__(self, sock, net):
        self.sock, self.net = sock, net
        self.pid = 5000
        self.sid = 0
        self.seen = []
        self.uptime = 0

    def close(self):
        self.sock.close()

    def read(self, timeout=5):
        try:
            pdu = read_frame(self.sock, timeout)
        except (socket.timeout, OSError):
            return None
        if pdu is None:
            return None
        ptype, flags, body, net = pdu["type"], pdu["flags"], pdu["body"], pdu["net"]
        order = ">" if net else "<"
        at = 0
        if flags & 0x08:
            pdu["context"], at = dec_str(body, 0, net)
        if ptype == RESPONSE:
            pdu["uptime"], pdu["error"], pdu["index"] = struct.unpack_from(order + "IHH", body, at)
            pdu["varbinds"] = dec_varbinds(body, at + 8, net)
        elif ptype == OPEN:
            pdu["timeout"] = body[at]
            _, _, pdu["prefix"], pdu["parts"], at = dec_oid(body, at + 4, net)
            pdu["descr"], _ = dec_str(body, at, net)
        elif ptype == CLOSE:
            pdu["reason"] = body[at]
        elif ptype == REGISTER:
            pdu["subtree"], _, _, _, _ = dec_oid(body, at + 4, net)
        elif ptype in (NOTIFY, ADD_CAPS):
            pdu["varbinds"] = dec_varbinds(body, at, net) if ptype == NOTIFY else []
        self.seen.append(pdu)
        return pdu

    def answer(self, request, error=0, index=0, uptime=None, varbinds=b""):
        order = ">" if self.net else "<"
        uptime = self.uptime if uptime is None else uptime
        payload = struct.pack(order + "IHH", uptime, error, index) + varbinds
        self.sock.sendall(packet(RESPONSE, payload, self.net, request["sid"], request["tid"],
                                 request["pid"]))

    def send(self, ptype, payload=b"", tid=0, flags=0, sid=None, context=None, pid=None):
        self.pid += 1
        if pid is not None:
            self.pid = pid
        if context is not None:
            flags |= 0x08
            payload = enc_str(context, self.net) + payload
        self.sock.sendall(packet(ptype, payload, self.net, self.sid if sid is None else sid, tid,
                                 self.pid, flags))
        return self.pid

    def serve(self, quiet=0.7, register_error=None, uptime=None, until=None):
        """Answers the subagent's own requests until it is quiet (or one of
        type UNTIL came); the last PDU read, or None."""
        while True:
            pdu = self.read(quiet)
            if pdu is None:
                return None
            if until is not None and pdu["type"] == until:
                return pdu
            if pdu["type"] == REGISTER and register_error and pdu["subtree"] == register_error[0]:
                self.answer(pdu, register_error[1], uptime=uptime)
            elif pdu["type"] != RESPONSE:
                self.answer(pdu, uptime=uptime)

    def ask(self, ptype, payload=b"", timeout=5, **kw):
        """Sends a request; its Response, answering the subagent's requests
        that come first."""
        pid = self.send(ptype, payload, **kw)
        end = time.time() + timeout
        while time.time() < end:
            pdu = self.read(max(0.1, end - time.time()))
            if pdu is None:
                return None
            if pdu["type"] == RESPONSE and pdu["pid"] == pid:
                return pdu
            if pdu["type"] != RESPONSE:
                self.answer(pdu)
        return None


def read_until(link, ptype, seconds):
    """Reads, answering nothing, until a PDU of the type comes."""
    end = time.time() + seconds
    while time.time() < end:
        pdu = link.read(max(0.1, end - time.time()))
        if pdu is None or pdu["type"] == ptype:
            return pdu
    return None


def serve_for(link, seconds):
    """Answers the subagent's requests for a while."""
    end = time.time() + seconds
    while time.time() < end:
        pdu = link.read(max(0.1, end - time.time()))
        if pdu is not None and pdu["type"] != RESPONSE:
            link.answer(pdu)


class MiniMaster:
    """A listening master on a Unix socket (or TCP) of the test's own."""

    def __init__(self, work, tcp=False):
        if tcp:
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.listener.bind(("127.0.0.1", 0))
            self.address = "tcp:127.0.0.1:%d" % self.listener.getsockname()[1]
        else:
            path = os.path.join(work, "master")
            self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.listener.bind(path)
            self.address = path
        self.listener.listen(4)

    def close(self):
        self.listener.close()

    def accept(self, net, timeout=10):
        self.listener.settimeout(timeout)
        try:
            sock, _ = self.listener.accept()
        except socket.timeout:
            return None, None
        link = Link(sock, net)
        first = link.read()
        if first is None or first["type"] != OPEN:
            return link, first
        link.sid = 77
        link.answer(dict(first, sid=77))
        return link, first


def session_with(binary, net, extra="", register_error=None, tcp=False, args=()):
    """A mini-master, an orvand subagent connected to it and announced."""
    work = tempfile.mkdtemp(prefix="agentx-sub-")
    os.chmod(work, 0o700)
    mm = MiniMaster(work, tcp)
    agent = subagent(binary, mm.address, "agentxPingInterval 1\n" + extra, args)
    link, first = mm.accept(net)
    if link is not None:
        link.serve(register_error=register_error)
    return work, mm, agent, link, first


def finish(work, mm, agent, link):
    if link is not None:
        link.close()
    mm.close()
    agent.cleanup()
    shutil.rmtree(work, ignore_errors=True)


# ---- groups ----

def pair_group(binary):
    """Our master A and our subagent B, over the Unix socket and TCP."""
    for over_tcp in (False, True):
        pair_run(binary, over_tcp)
    return 0


def pair_run(binary, over_tcp):
    how = "tcp: " if over_tcp else "unix: "
    work = tempfile.mkdtemp(prefix="agentx-pair-")
    receiver = Receiver()
    alone = a = b = None
    try:
        ax = free_port()
        address = "tcp:127.0.0.1:%d" % ax if over_tcp else os.path.join(work, "ax", "master")
        # A leaves the system group to B, which serves it through A.
        a = Orvand(binary, "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n"
                   "master agentx\nagentxsocket %s\ntrap2sink 127.0.0.1:%d public\n"
                   % (address, receiver.port),
                   ["-f", "-Le", "-C", "-c", "orvand.conf", "-I", "-system_mib",
                    "udp:127.0.0.1:%d" % free_port()])
        a_port = a.command[-1].rsplit(":", 1)[1]
        a.port = int(a_port)
        receiver.wait_for(lambda n: n[1].get("trapoid") == COLD_START, 5)  # A's own
        b = subagent(binary, address, "agentxPingInterval 1\n")
        check(how + "B connects", wait_log(b, "AgentX subagent connected", 10), stderr_so_far(b))
        got = receiver.wait_for(lambda n: n[1].get("trapoid") == COLD_START, 5)
        got += receiver.receive(3)
        colds = [kind for kind, n in got if n.get("trapoid") == COLD_START]
        check(how + "B's coldStart reaches A's receiver as one v2 notification",
              colds == ["trap2"], "%r" % got)
        alone = Orvand(binary, "rocommunity public 127.0.0.1\n",
                       ["-f", "-Le", "-C", "-c", "orvand.conf", "udp:127.0.0.1:%d" % free_port()])
        alone.port = int(alone.command[-1].rsplit(":", 1)[1])
        time.sleep(0.5)
        # sysUpTime follows the master's clock; sysORTable is A's own.
        def comparable(rows):
            if not isinstance(rows, list):
                return rows
            return [(n, v if n != SYS_UPTIME0 else "-") for n, v in rows
                    if key(n) < key(SYSTEM + ".8")]
        for bulk in (False, True):
            kind = "GETBULK" if bulk else "GETNEXT"
            through = comparable(walk(a.port, SYSTEM, bulk, within=True))
            own = comparable(walk(alone.port, SYSTEM, bulk, within=True))
            check(how + kind + " walk of B through A equals B alone",
                  isinstance(through, list) and len(through) >= 6 and through == own,
                  "%r / %r" % (through, own))
        _, _, _, vbs = get(a.port, SYS_DESCR0, SYS_CONTACT0)
        _, _, _, own = get(alone.port, SYS_DESCR0, SYS_CONTACT0)
        check(how + "GET through A equals B alone",
              [(n, v.prettyPrint()) for n, v in vbs] == [(n, v.prettyPrint()) for n, v in own],
              "%r" % vbs)
        cases = [
            ("SET reaches B", [(SYS_CONTACT0, OctetString("through A"))], (0, 0)),
            ("a control character: wrongValue at its index",
             [(SYS_CONTACT0, OctetString("fine")), (SYS_LOCATION0, OctetString("bad\nline"))],
             (10, 2)),
            ("a read-only object: notWritable at its index",
             [(SYS_CONTACT0, OctetString("fine")), (SYS_DESCR0, OctetString("x"))], (17, 2)),
        ]
        for what, pairs, want in cases:
            ind, status, index = set_(a.port, *pairs)
            check(how + what, ind is None and (status, index) == want,
                  "%r" % ((ind, status, index),))
        _, _, _, vbs = get(a.port, SYS_CONTACT0)
        check(how + "B kept the first SET, not the refused ones",
              vbs and vbs[0][1].prettyPrint() == "through A", "%r" % vbs)
    finally:
        receiver.close()
        for agent in (b, a, alone):
            if agent is not None:
                agent.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def restart_group(binary):
    """The master goes away and comes back; with interval 0 B stays away."""
    work = tempfile.mkdtemp(prefix="agentx-restart-")
    a = b = None
    try:
        address = os.path.join(work, "ax", "master")
        a_port = free_port()
        a_args = ["-f", "-Le", "-C", "-c", "orvand.conf", "-I", "-system_mib",
                  "udp:127.0.0.1:%d" % a_port]
        a_config = ("rocommunity public 127.0.0.1\nmaster agentx\nagentxsocket %s\n" % address)

        b = subagent(binary, address, "agentxPingInterval 1\n")
        check("no master at start: a warning", wait_log(
            b, "Warning: Failed to connect to the agentx master agent (%s)" % address, 5))
        time.sleep(2.2)
        warnings = stderr_so_far(b).count("Failed to connect to the agentx master agent")
        check("no master: a warning at every attempt", warnings >= 3, "%d" % warnings)
        a = Orvand(binary, a_config, a_args, port=a_port)
        check("B connects once A runs", wait_log(b, "AgentX subagent connected", 10),
              stderr_so_far(b)[-300:])

        def answers():
            end = time.time() + 8
            while time.time() < end:
                _, _, _, vbs = get(a_port, SYS_DESCR0, timeout=1)
                if vbs and vbs[0][1].prettyPrint().strip() and "No Such" not in \
                        vbs[0][1].prettyPrint():
                    return True
                time.sleep(0.3)
            return False
        check("B's subtree answers through A", answers())
        a.proc.kill()
        a.proc.communicate()
        a.cleanup()
        check("killing A: B reconnects in 1",
              wait_log(b, "AgentX master disconnected us, reconnecting in 1", 5),
              stderr_so_far(b)[-300:])
        a = Orvand(binary, a_config, a_args, port=a_port)
        check("after A restarts B's subtree answers again", answers(),
              stderr_so_far(b)[-300:])
        b.cleanup()
        a.proc.kill()
        a.proc.communicate()
        a.cleanup()

        a = Orvand(binary, a_config, a_args, port=a_port)
        time.sleep(0.5)
        b = subagent(binary, address, "agentxPingInterval 0\n")
        check("interval 0: B connects once", wait_log(b, "AgentX subagent connected", 10))
        check("interval 0: the one connection still announces B's subtree", answers())
        a.proc.kill()
        a.proc.communicate()
        check("interval 0: B does not reconnect",
              wait_log(b, "AgentX master disconnected us, not reconnecting", 5),
              stderr_so_far(b)[-300:])
    finally:
        for agent in (b, a):
            if agent is not None:
                agent.cleanup()
        shutil.rmtree(work, ignore_errors=True)
    return 0


def set_payload(net, name, text):
    return enc_vb(4, name, enc_str(text, net), net)


def mini_group(binary):
    """The scripted master, in both byte orders, one table of cases."""
    for net in (False, True):
        order = "network order: " if net else "host order: "
        work, mm, agent, link, first = session_with(
            binary, net, register_error=(SYSTEM + ".5", 263))
        try:
            check(order + "connected", link is not None and first is not None
                  and first["type"] == OPEN, "%r" % first)
            if link is None or first is None:
                continue
            check(order + "Open: timeout 0, subagent ID prefix 4 and 1.8072.3.2.13",
                  first["timeout"] == 0 and first["prefix"] == 4 and
                  first["parts"] == [1, 8072, 3, 2, 13], "%r" % first)
            check(order + "Open: the description",
                  first["descr"] == b"Varlune AgentX sub-agent", "%r" % first["descr"])
            check(order + "Register answered 263: logged",
                  wait_log(agent, "registering pdu failed: 263!", 3))
            for what, run in mini_cases(net):
                result = run(link)
                check(order + what, result is True, "%r" % (result,))
            # Answers carrying sysUpTime X move the subagent's clock there.
            ticks = 4000000
            link.uptime = ticks
            link.seen = []
            serve_for(link, 2.5)  # a Ping or two, answered with X
            pinged = any(p["type"] == PING for p in link.seen)
            answer = link.ask(GET, enc_range(SYS_UPTIME0, "", net))
            value = answer["varbinds"][0][2] if answer and answer["varbinds"] else None
            check(order + "sysUpTime.0 follows the master's answers",
                  pinged and value is not None and ticks <= value < ticks + 500,
                  "%r %r" % (pinged, value))
            link.uptime = 0
            # Steady traffic: no Ping.
            link.seen = []
            end = time.time() + 3
            while time.time() < end:
                link.ask(GET, enc_range(SYS_DESCR0, "", net))
                time.sleep(0.3)
            check(order + "steady traffic: no Ping", not any(p["type"] == PING for p in link.seen))
            # SIGTERM: Close with reason 5.
            agent.proc.send_signal(signal.SIGTERM)
            close = link.serve(until=CLOSE, quiet=5)
            check(order + "SIGTERM: Close reason 5",
                  close is not None and close.get("reason") == 5, "%r" % close)
            if close is not None:
                link.answer(close)
        finally:
            finish(work, mm, agent, link)
    return 0


def mini_cases(net):
    """(what, function of the link returning True or what went wrong)."""
    def getnext(start, end, include=0, bulk=None):
        def run(link):
            payload = enc_range(start, end, net, include)
            if bulk is not None:
                order = ">" if net else "<"
                payload = struct.pack(order + "HH", 0, bulk) + payload
            answer = link.ask(GETBULK if bulk is not None else GETNEXT, payload)
            return answer and [(n, t) for n, t, _ in answer["varbinds"]]
        return run

    def expect(run, want):
        def check_it(link):
            got = run(link)
            return True if got == want else got
        return check_it

    def testset(link, tid, name, text, want):
        answer = link.ask(TESTSET, set_payload(net, name, text), tid=tid)
        got = answer and (answer["error"], answer["index"])
        return got == want or ("TestSet", got)

    def phase(link, ptype, tid, want):
        answer = link.ask(ptype, tid=tid)
        if want is None:  # answered, whatever the engine's result
            return answer is not None or (ptype, None)
        got = answer and answer["error"]
        return got == want or (ptype, got)

    def read_only(link):
        steps = [testset(link, 901, SYS_DESCR0, b"x", (17, 1)), phase(link, CLEANUPSET, 901, None),
                 phase(link, CLEANUPSET, 901, PROCESSING_ERROR)]
        return all(s is True for s in steps) or steps

    def commit_unknown(link):
        return phase(link, COMMITSET, 902, PROCESSING_ERROR)

    def full_set(link):
        steps = [testset(link, 903, SYS_CONTACT0, b"mini", (0, 0)),
                 phase(link, COMMITSET, 903, 0), phase(link, CLEANUPSET, 903, 0),
                 phase(link, CLEANUPSET, 903, PROCESSING_ERROR)]
        answer = link.ask(GET, enc_range(SYS_CONTACT0, "", net))
        steps.append(answer is not None and answer["varbinds"][0][2] == b"mini" or answer)
        return all(s is True for s in steps) or steps

    def other_context(link):
        answer = link.ask(GET, enc_range(SYS_DESCR0, "", net), context=b"elsewhere")
        return (answer is not None and not answer["flags"] & 0x08) or answer

    def wrong_session(link):
        answer = link.ask(GET, enc_range(SYS_DESCR0, "", net), sid=12345)
        return (answer is not None and answer["error"] == NOT_OPEN) or answer

    return [
        ("GetNext: a result at the range end is endOfMibView at the start",
         expect(getnext(SYSTEM + ".1", SYS_DESCR0), [(SYSTEM + ".1", END_OF_MIB_VIEW)])),
        ("GetNext: the null end does not bound",
         expect(getnext(SYSTEM + ".1", ""), [(SYS_DESCR0, 4)])),
        ("GetNext: include 1 gives the instance itself",
         expect(getnext(SYS_CONTACT0, "", include=1), [(SYS_CONTACT0, 4)])),
        ("GetBulk: results past the range end are endOfMibView at the start",
         expect(getnext(SYSTEM + ".1", SYSTEM + ".3", bulk=3),
                [(SYS_DESCR0, 4), (SYSTEM + ".2.0", 6), (SYSTEM + ".1", END_OF_MIB_VIEW)])),
        ("GetBulk: the null end does not bound",
         expect(getnext(SYSTEM + ".1", "", bulk=2), [(SYS_DESCR0, 4), (SYSTEM + ".2.0", 6)])),
        ("TestSet of a read-only object: 17 at its index, CleanupSet frees it", read_only),
        ("CommitSet of an unknown transaction: 268", commit_unknown),
        ("TestSet, CommitSet, CleanupSet commit; a second CleanupSet 268", full_set),
        ("a Get in another context: the Response has no context flag", other_context),
        ("a request for another session: notOpen", wrong_session),
    ]


def hostile_group(binary):
    """A master that forges, refuses, goes quiet or stops reading."""
    net = False
    # Ping answered 257, then a Ping unanswered: both end in a new session.
    work, mm, agent, link, first = session_with(binary, net)
    try:
        ping = link.serve(until=PING, quiet=4)
        check("a Ping comes after an interval without traffic", ping is not None)
        if ping is not None:
            link.answer(ping, error=NOT_OPEN)
            close = link.serve(until=CLOSE, quiet=4)
            check("Ping answered 257: Close reason 4",
                  close is not None and close.get("reason") == 4, "%r" % close)
            if close is not None:
                link.answer(close)
            link.close()
            link, again = mm.accept(net)
            check("Ping answered 257: a new Open", again is not None and again["type"] == OPEN)
            if link is not None:
                link.serve()
        if link is not None:
            ping = link.serve(until=PING, quiet=4)
            # Left unanswered: the subagent gives up after its retries.
            close = read_until(link, CLOSE, 15) if ping is not None else None
            check("Ping unanswered: Close reason 4",
                  close is not None and close.get("reason") == 4, "%r" % close)
            check("Ping unanswered: the warning",
                  wait_log(agent, "AgentX master agent failed to respond to ping.  "
                           "Attempting to re-register.", 12))
            if close is not None:
                link.answer(close)
            link.close()
            link, again = mm.accept(net, timeout=15)
            check("Ping unanswered: a new Open", again is not None and again["type"] == OPEN)
            if link is not None:
                link.serve()
        if link is not None:
            # A master that hangs up instead of answering the Close after a
            # refused Ping: one new session, and no attempt beside it.
            ping = link.serve(until=PING, quiet=4)
            if ping is not None:
                link.answer(ping, error=NOT_OPEN)
                read_until(link, CLOSE, 4)
            link.close()
            link, again = mm.accept(net)
            check("hung up on the Close: a new Open", again is not None and
                  again["type"] == OPEN)
            if link is not None:
                serve_for(link, 3)
            check("hung up on the Close: no second connection attempted",
                  "attempted to be re-opened" not in stderr_so_far(agent),
                  stderr_so_far(agent)[-300:])
        if link is not None:
            # While the subagent waits for its Ping's answer, a request of
            # the master that carries the same packet ID is answered as a
            # request, and the Ping still waits for its own answer.
            ping = link.serve(until=PING, quiet=4)
            answer = None
            if ping is not None:
                link.send(GET, enc_range(SYS_DESCR0, "", net), pid=ping["pid"])
                answer = read_until(link, RESPONSE, 3)
                link.answer(ping)
            check("a request with the awaited packet ID is answered",
                  answer is not None and answer["pid"] == ping["pid"] and answer["varbinds"] and
                  answer["varbinds"][0][0] == SYS_DESCR0, "%r" % answer)
            link.seen = []
            serve_for(link, 1.5)
            check("... and the Ping is not taken for failed",
                  not any(p["type"] == CLOSE for p in link.seen), "%r" % link.seen)
            # Transactions the master leaves open are bounded.
            errors = []
            for tid in range(1000, 1000 + 65):
                answer = link.ask(TESTSET, set_payload(net, SYS_CONTACT0, b"pending"), tid=tid)
                errors.append(answer and answer["error"])
            check("64 open transactions are held, the 65th refused with parseError",
                  errors[:64] == [0] * 64 and errors[64] == 266, "%r" % errors)
            link.ask(CLEANUPSET, tid=1000)
            answer = link.ask(TESTSET, set_payload(net, SYS_CONTACT0, b"pending"), tid=2000)
            check("once one is cleaned up a new one is held",
                  answer is not None and answer["error"] == 0, "%r" % answer)
            for tid in list(range(1001, 1000 + 64)) + [2000]:
                link.ask(CLEANUPSET, tid=tid)
            # A forged Response is dropped; the session goes on.
            link.answer({"sid": link.sid, "tid": 0, "pid": 424242}, varbinds=b"")
            answer = link.ask(GET, enc_range(SYS_DESCR0, "", net))
            check("a forged Response changes nothing", answer is not None and
                  answer["varbinds"] and answer["varbinds"][0][1] == 4, "%r" % answer)
            # A header announcing more than any packet may hold ends the
            # connection before it is read.
            link.sock.sendall(struct.pack("<BBBBIIII", 1, GET, 0, 0, link.sid, 0, 9, 0x7fffffff))
            gone = link.read(5) is None
            check("an oversized packet: the connection goes", gone)
            link.close()
            link, again = mm.accept(net, timeout=5)
            check("an oversized packet: the subagent reconnects",
                  again is not None and again["type"] == OPEN)
            if link is not None:
                link.serve()
        if link is not None:
            # A master that stops reading: the subagent's sends give up and
            # it stays alive.
            link.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            order = "<"
            bulk = struct.pack(order + "HH", 0, 60) + enc_range("1.3", "", net)
            for _ in range(400):
                try:
                    link.send(GETBULK, bulk)
                except OSError:
                    break
            check("a master that stops reading: the subagent gives up on it",
                  wait_log(agent, "the peer takes no data", 20), stderr_so_far(agent)[-300:])
            check("a master that stops reading: the subagent still runs",
                  agent.proc.poll() is None)
            link.close()
            # It works off the requests already read before it reconnects,
            # which takes a while in a sanitized build.
            link, again = mm.accept(net, timeout=40)
            check("a master that stops reading: the subagent comes back",
                  again is not None and again["type"] == OPEN,
                  "%r %s" % (again, stderr_so_far(agent)[-2000:]))
    finally:
        finish(work, mm, agent, link)

    # The master goes in the middle of a SET: the subagent releases what
    # the TestSet reserved, and a new TestSet of the same row is taken.
    work, mm, agent, link, first = session_with(binary, net)
    try:
        row = "1.3.6.1.6.3.16.1.2.1.3.2.5.118.108.116.115.116"  # vacmGroupName, v2c "vltst"
        status = "1.3.6.1.6.3.16.1.2.1.5.2.5.118.108.116.115.116"
        order = "<"
        create = enc_vb(2, status, struct.pack(order + "I", 5), net)
        answer = link.ask(TESTSET, create, tid=31)
        check("TestSet creating a row by createAndWait", answer is not None and
              answer["error"] == 0, "%r" % answer)
        link.close()
        link, again = mm.accept(net, timeout=5)
        if link is not None:
            link.serve()
            answer = link.ask(GET, enc_range(row, "", net))
            check("the master gone: the row is not there", answer is not None and
                  answer["varbinds"] and answer["varbinds"][0][1] in (128, 129), "%r" % answer)
            answer = link.ask(TESTSET, create, tid=32)
            check("a new TestSet creating it is accepted", answer is not None and
                  answer["error"] == 0, "%r" % answer)
            link.ask(CLEANUPSET, tid=32)
    finally:
        finish(work, mm, agent, link)
    return 0


def sends_open(listener):
    """Whether the subagent that may connect to the listener sends an Open
    (one that refuses the place may connect, but sends nothing)."""
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        return False
    try:
        conn.settimeout(3)
        return len(conn.recv(20)) > 0
    except OSError:
        return False
    finally:
        conn.close()


def places_group(binary):
    """Where the subagent does not connect."""
    cases = []
    work = tempfile.mkdtemp(prefix="agentx-places-")
    try:
        open_dir = os.path.join(work, "open")
        os.mkdir(open_dir)
        os.chmod(open_dir, 0o777)
        cases.append(("a directory others can write", open_dir, False))
        sticky = os.path.join(work, "sticky")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        cases.append(("a sticky directory, our own socket", sticky, True))
        own = os.path.join(work, "own")
        os.mkdir(own)
        os.chmod(own, 0o700)
        cases.append(("our own directory", own, True))
        for what, directory, connects in cases:
            path = os.path.join(directory, "master")
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            listener.listen(2)
            agent = subagent(binary, path, "agentxPingInterval 0\n")
            try:
                listener.settimeout(3)
                came = sends_open(listener)
                check(what + (": connects" if connects else ": does not connect"),
                      came == connects)
                if not connects:
                    check(what + ": warned like an unreachable master",
                          wait_log(agent, "Warning: Failed to connect to the agentx master "
                                   "agent (%s)" % path, 3))
            finally:
                agent.cleanup()
                listener.close()
                os.unlink(path)
        # TCP beyond the loopback network: refused before anything is sent.
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.connect(("192.0.2.1", 9))  # no packet goes out: it only picks a source
            own_address = probe.getsockname()[0]
        except OSError:
            own_address = None
        finally:
            probe.close()
        if own_address and not own_address.startswith("127."):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind((own_address, 0))
            listener.listen(2)
            address = "tcp:%s:%d" % (own_address, listener.getsockname()[1])
            agent = subagent(binary, address, "agentxPingInterval 0\n")
            try:
                listener.settimeout(3)
                check("TCP to %s: sends nothing" % own_address, not sends_open(listener))
                check("TCP beyond loopback: warned like an unreachable master",
                      wait_log(agent, "Warning: Failed to connect to the agentx master agent "
                               "(%s)" % address, 3))
            finally:
                agent.cleanup()
                listener.close()
        else:
            print("skipped: no address beyond the loopback network")
        # A socket owned by another user, in our own directory.
        if os.geteuid() == 0:
            other = os.path.join(work, "other")
            os.mkdir(other)
            os.chmod(other, 0o700)
            path = os.path.join(other, "master")
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            listener.listen(2)
            os.chown(path, 4242, 4242)
            agent = subagent(binary, path, "agentxPingInterval 0\n")
            try:
                listener.settimeout(3)
                came = sends_open(listener)
                check("a socket of another user: does not connect", not came)
            finally:
                agent.cleanup()
                listener.close()
        else:
            print("skipped: a socket of another user needs root to hand it over")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


def split_packets(data):
    """The AgentX packets of one direction of a stream, in order."""
    out, at = [], 0
    while at + 20 <= len(data):
        order = ">" if data[at + 2] & 0x10 else "<"
        (length,) = struct.unpack_from(order + "I", data, at + 16)
        if at + 20 + length > len(data):
            break
        out.append(data[at:at + 20 + length])
        at += 20 + length
    return out


def tshark_group(binary):
    """An A-B session recorded through a relay, read by tshark."""
    tshark = shutil.which("tshark")
    if tshark is None:
        print("skipped: tshark not installed")
        return SKIP
    from tshark_reads_agentx import PORT, write_pcap
    work = tempfile.mkdtemp(prefix="agentx-tshark-")
    a = b = None
    relay = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        ax = free_port()
        a_port = free_port()
        a = Orvand(binary, "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n"
                   "master agentx\nagentxsocket tcp:127.0.0.1:%d\n" % ax,
                   ["-f", "-Le", "-C", "-c", "orvand.conf", "-I", "-system_mib",
                    "udp:127.0.0.1:%d" % a_port], port=a_port)
        time.sleep(0.5)
        relay.bind(("127.0.0.1", 0))
        relay.listen(1)
        b = subagent(binary, "tcp:127.0.0.1:%d" % relay.getsockname()[1],
                     "agentxPingInterval 1\n")
        relay.settimeout(10)
        down, _ = relay.accept()
        up = socket.create_connection(("127.0.0.1", ax), timeout=5)
        record = []  # (bytes, to_master) in the order they passed
        stop = [False]

        def pump(src, dst, to_master):
            src.settimeout(0.2)
            while not stop[0]:
                try:
                    chunk = src.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    return
                if not chunk:
                    return
                record.append((chunk, to_master))
                dst.sendall(chunk)
        threads = [threading.Thread(target=pump, args=(down, up, True)),
                   threading.Thread(target=pump, args=(up, down, False))]
        for t in threads:
            t.start()
        wait_log(b, "AgentX subagent connected", 10)
        time.sleep(1)
        walk(a_port, SYSTEM, within=True)
        set_(a_port, (SYS_CONTACT0, OctetString("seen")))
        time.sleep(2.5)  # a Ping or two
        stop[0] = True
        for t in threads:
            t.join()
        down.close()
        up.close()
        streams = {True: b"", False: b""}
        packets = []
        for chunk, to_master in record:
            streams[to_master] += chunk
        # Interleave by reading each direction's packets in the order
        # their bytes arrived.
        cut = {True: split_packets(streams[True]), False: split_packets(streams[False])}
        packets = [(p, True) for p in cut[True]] + [(p, False) for p in cut[False]]
        check("the relay saw the session", len(cut[True]) > 5 and len(cut[False]) > 5,
              "%d/%d" % (len(cut[True]), len(cut[False])))
        capture = os.path.join(work, "session.pcap")
        write_pcap(capture, packets)
        result = subprocess.run([tshark, "-n", "-r", capture, "-d", "tcp.port==%d,agentx" % PORT,
                                 "-V"], capture_output=True, text=True,
                                env=dict(os.environ, HOME=work), timeout=90)
        check("tshark reads the capture", result.returncode == 0, result.stderr[-300:])
        blocks = result.stdout.split("\nFrame ")
        check("tshark shows every packet", len(blocks) == len(packets),
              "%d of %d" % (len(blocks), len(packets)))
        bad = []
        judged = 0
        for n, (block, (data, _)) in enumerate(zip(blocks, packets)):
            if "AgentX" not in block:
                bad.append("%d: not AgentX" % n)
            # Wireshark 4.0's AgentX dissector misreads a varbind list
            # after its first varbind, and any varbind in a Response (see
            # tshark_reads_agentx.py): such packets are only checked for
            # being dissected as AgentX.
            net = bool(data[2] & 0x10)
            at = 20 + (8 if data[1] == RESPONSE else 0)
            lists = data[1] in (TESTSET, NOTIFY, RESPONSE, 14, 15)
            count = len(dec_varbinds(data, at, net)) if lists and not data[2] & 0x08 else 0
            if count > (0 if data[1] == RESPONSE else 1):
                continue
            judged += 1
            for marker in ("Malformed", "Expert Info (Error"):
                if marker in block:
                    bad.append("%d: %s" % (n, [l.strip() for l in block.splitlines()
                                               if marker in l][:2]))
        check("the session's packets dissected without a malformed or error note",
              not bad and judged > 40, "%d of %d: %s" % (len(bad), judged, "; ".join(bad[:6])))
    finally:
        relay.close()
        for agent in (b, a):
            if agent is not None:
                agent.cleanup()
        shutil.rmtree(work, ignore_errors=True)
    return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    groups = {"pair": pair_group, "restart": restart_group, "mini": mini_group,
              "hostile": hostile_group, "places": places_group, "tshark": tshark_group}
    result = groups[group](binary)
    if result == SKIP:
        return SKIP
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
