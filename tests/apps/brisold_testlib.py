"""What the receiver's end-to-end checks share: brisold started in a
temporary directory of its own, its standard output read as it comes,
pysnmp's notification originator and its message API for hand-made
messages, and a recording program whose runs the checks read back."""

import atexit
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))

SKIP = 77

# pysnmp keeps an engine's boot counter under the temporary directory (its
# own and the receiver's it starts): everything goes into one of ours.
_SCRATCH = tempfile.mkdtemp(prefix="brisold-tests-")
os.environ["TMPDIR"] = _SCRATCH
tempfile.tempdir = _SCRATCH
atexit.register(shutil.rmtree, _SCRATCH, True)

try:
    from pyasn1.codec.ber import encoder
    from pysnmp.hlapi import (CommunityData, ContextData, NotificationType, ObjectIdentity,
                              OctetString, SnmpEngine, UdpTransportTarget, UsmUserData,
                              sendNotification, usmHMACMD5AuthProtocol)
    from pysnmp.proto import rfc1902
    from pysnmp.proto.api import v1 as api1
    from pysnmp.proto.api import v2c as api2
except ImportError as error:  # the peer is not installed: skip, not fail
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

from install_support import daemon_env, stop  # noqa: E402,F401  (stop: for the checks)

FAILURES = []
SYS_UPTIME0 = "1.3.6.1.2.1.1.3.0"
SNMP_TRAP_OID0 = "1.3.6.1.6.3.1.1.4.1.0"
COLD_START = "1.3.6.1.6.3.1.1.5.1"
V3_USER, V3_PHRASE = "alice", "maplesyrup"
SENDER_ENGINE = "8000aaaa0401020306"

# The recorder: each run leaves one file, its argument words NUL-separated,
# a 0x01 byte, then everything it read on standard input.
RECORDER = """#!/bin/sh
f=$(mktemp "$BRISOLD_RUNS/run.XXXXXX") || exit 1
{ printf '%s\\000' "$$"; for a in "$@"; do printf '%s\\000' "$a"; done; printf '\\001'; cat; } > "$f.part"
mv "$f.part" "$f.done"
rm -f "$f"
"""


def check(what, condition, detail=""):
    if not condition:
        FAILURES.append(what)
        print("FAIL", what, detail)
    else:
        print("ok  ", what)
    return condition


def verdict():
    if FAILURES:
        print("%d failed: %s" % (len(FAILURES), ", ".join(FAILURES)))
        return 1
    return 0


def free_port(kind=socket.SOCK_DGRAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_until(predicate, timeout):
    end = time.time() + timeout
    while True:
        value = predicate()
        if value or time.time() >= end:
            return value
        time.sleep(0.05)


class Brisold:
    """brisold in the foreground, its configuration and its program runs
    in a temporary directory of its own."""

    def __init__(self, binary, config="", args=None, listen=True, subagent=False,
                 extra_env=None, stdout_log=True, snmp_conf=None, prepare=None):
        self.dir = tempfile.mkdtemp(prefix="brisold-test-")
        self.port = free_port()
        self.runs = os.path.join(self.dir, "runs")
        os.mkdir(self.runs)
        self.recorder = os.path.join(self.dir, "record.sh")
        with open(self.recorder, "w") as f:
            f.write(RECORDER)
        os.chmod(self.recorder, 0o755)
        self.conf = os.path.join(self.dir, "brisold.conf")
        with open(self.conf, "w") as f:
            f.write(config.replace("REC", self.recorder).replace("DIR", self.dir))
        if prepare is not None:
            prepare(self.dir)
        if snmp_conf is not None:
            with open(os.path.join(self.dir, "snmp.conf"), "w") as f:
                f.write(snmp_conf)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "BRISOLD_RUNS": self.runs}
        env.update(daemon_env(self.dir))
        env.update(extra_env or {})
        if args is None or args == []:
            # [] reads the files of the search path (the directory) instead.
            args = ["-f", "-C", "-c", self.conf, "-n", "-On"] if args is None else \
                ["-f", "-n", "-On"]
            if stdout_log:
                args.append("-Lo")
            if not subagent:
                args.append("-X")
            if listen:
                args.append("udp:127.0.0.1:%d" % self.port)
        self.env = env
        # "udp:PORT" in given arguments is this instance's free port.
        self.command = [binary] + [a.replace("udp:127.0.0.1:PORT", "udp:127.0.0.1:%d" % self.port)
                                   for a in args]
        self.proc = subprocess.Popen(self.command, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=self.dir)
        self.out, self.err = [], []
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.out)),
                        threading.Thread(target=self._read, args=(self.proc.stderr, self.err))]
        for r in self.readers:
            r.daemon = True
            r.start()

    def _read(self, stream, into):
        for line in iter(stream.readline, b""):
            with self.lock:
                into.append(line.decode(errors="replace"))

    def text(self):
        with self.lock:
            return "".join(self.out)

    def errors(self):
        with self.lock:
            return "".join(self.err)

    def wait_text(self, text, timeout=10):
        return wait_until(lambda: text in self.text(), timeout)

    def ready(self, timeout=10):
        return self.wait_text("VARLUNE version", timeout) or self.proc.poll() is not None

    def path(self, name):
        return os.path.join(self.dir, name)

    def runs_done(self):
        """Every finished run as (argument words, standard input), in the order
        they were started (by process id)."""
        result = []
        files = glob.glob(os.path.join(self.runs, "*.done"))
        for p in files:
            with open(p, "rb") as f:
                data = f.read()
            head, _, stdin = data.partition(b"\x01")
            words = [w.decode(errors="replace") for w in head.split(b"\0")[:-1]]
            result.append((int(words[0]), words[1:], stdin.decode(errors="replace")))
        result.sort()
        return [(words, stdin) for _, words, stdin in result]

    def wait_runs(self, count, timeout=10):
        return wait_until(lambda: len(self.runs_done()) >= count, timeout)

    def children(self):
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                return [int(x) for x in f.read().split()]
        except OSError:
            return []

    def zombies(self):
        found = []
        for pid in self.children():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        found.append(pid)
            except OSError:
                pass
        return found

    def stop(self, timeout=10):
        """Sends SIGTERM; the exit status, or None when it did not end in time."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def finish(self, timeout=10):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        for r in self.readers:
            r.join(timeout=5)
        return self.proc.returncode

    def cleanup(self):
        # Programs it started that still run (they have groups of their own).
        for pid in self.children():
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for r in self.readers:
            r.join(timeout=5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- senders ----

def value(kind, v):
    return {"s": lambda: rfc1902.OctetString(v), "i": lambda: rfc1902.Integer(v),
            "o": lambda: rfc1902.ObjectName(v), "t": lambda: rfc1902.TimeTicks(v),
            "a": lambda: rfc1902.IpAddress(v)}[kind]()


def notify(port, version, trap_oid, varbinds=(), kind="trap", community="public",
           user=V3_USER, phrase=V3_PHRASE, timeout=1.5, retries=0):
    """pysnmp's notification originator: None on success, else the error."""
    if version == "3":
        engine = SnmpEngine(OctetString(hexValue=SENDER_ENGINE)) if kind == "trap" \
            else SnmpEngine()
        auth = UsmUserData(user, phrase, authProtocol=usmHMACMD5AuthProtocol)
    else:
        engine = SnmpEngine()
        auth = CommunityData(community, mpModel=0 if version == "1" else 1)
    ntf = NotificationType(ObjectIdentity(trap_oid)).addVarBinds(
        *[(ObjectIdentity(o), value(k, v)) for o, k, v in varbinds])
    try:
        error = next(sendNotification(engine, auth,
                                      UdpTransportTarget(("127.0.0.1", port), timeout=timeout,
                                                         retries=retries),
                                      ContextData(), kind, ntf))[0]
    finally:
        engine.transportDispatcher.closeDispatcher()
    return None if error is None else str(error)


def _community_message(api, pdu, community):
    msg = api.Message()
    api.apiMessage.setDefaults(msg)
    api.apiMessage.setCommunity(msg, community)
    api.apiMessage.setPDU(msg, pdu)
    return encoder.encode(msg)


def raw_trap2(varbinds, community="public"):
    """A v2c TRAP2 message of exactly these (OID, value) bindings."""
    pdu = api2.TrapPDU()
    api2.apiTrapPDU.setDefaults(pdu)
    api2.apiTrapPDU.setVarBinds(pdu, varbinds)
    return _community_message(api2, pdu, community)


def raw_v1_trap(enterprise, agent, generic, specific, stamp, varbinds, community="public"):
    pdu = api1.TrapPDU()
    api1.apiTrapPDU.setDefaults(pdu)
    api1.apiTrapPDU.setEnterprise(pdu, enterprise)
    api1.apiTrapPDU.setAgentAddr(pdu, agent)
    api1.apiTrapPDU.setGenericTrap(pdu, generic)
    api1.apiTrapPDU.setSpecificTrap(pdu, specific)
    api1.apiTrapPDU.setTimeStamp(pdu, stamp)
    api1.apiTrapPDU.setVarBinds(pdu, varbinds)
    return _community_message(api1, pdu, community)


class RawSender:
    """A UDP socket of the test's own: its port is the source that the
    receiver reports."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def send(self, port, data):
        self.sock.sendto(data, ("127.0.0.1", port))

    def close(self):
        self.sock.close()


def oid(text):
    return rfc1902.ObjectName(text)
