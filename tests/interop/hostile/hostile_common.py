"""What the hostile-peer scripts share.

The peers are written with pysnmp's SNMPv3 message types (RFC 3412's
SNMPv3Message and ScopedPDU, RFC 3414's UsmSecurityParameters) and pyasn1's
BER codec, and send raw datagrams and stream bytes on 127.0.0.1. The
library's side is hostile_peer_tool, run in a temporary directory of its
own (configuration and persistent files), followed line by line, and
killed when the script ends however it ends.
"""

import ctypes
import hashlib
import hmac
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from snmpsim_agent import Checks  # noqa: E402,F401  (one tally for every interop script)

SKIP = 77

try:
    from pyasn1.codec.ber import decoder, encoder
    from pyasn1.type import univ
    from pysnmp.proto.api import v2c
    from pysnmp.proto.mpmod.rfc3412 import SNMPv3Message, ScopedPDU
    from pysnmp.proto.secmod.rfc3414 import localkey
    from pysnmp.proto.secmod.rfc3414.service import UsmSecurityParameters
except ImportError as error:  # the peer is not installed: skip, not fail
    print("skipped: pysnmp/pyasn1 not available (%s)" % error)
    sys.exit(SKIP)

# ctest ends a run that overstays its time-out with SIGTERM: leave through
# the finally blocks, so that the tool is stopped and the directory removed.
signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

APP_TYPE = "hostiletool"
SYS_DESCR = (1, 3, 6, 1, 2, 1, 1, 1, 0)
SNMP_ENGINE_ID = (1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0)
USM_STATS = (1, 3, 6, 1, 6, 3, 15, 1, 1)
UNKNOWN_ENGINE_IDS = USM_STATS + (4, 0)
WRONG_DIGESTS = USM_STATS + (5, 0)
# RFC 5343: the contextEngineID of a request that asks for the engine ID.
LOCAL_ENGINE_PROBE = bytes.fromhex("8000000006")

FLAG_AUTH, FLAG_PRIV, FLAG_REPORTABLE = 0x01, 0x02, 0x04
DIGEST_LEN = 12  # HMAC-MD5-96


def text_engine_id(text):
    """An engine ID of the text format (enterprise 8072, format 4)."""
    return bytes.fromhex("80001f8804") + text.encode()


def localized_key(phrase, engine_id):
    """RFC 3414 A.2.1: the HMAC-MD5 key of a pass phrase at an engine."""
    ku = localkey.hashPassphraseMD5(phrase.encode())
    return bytes(localkey.localizeKeyMD5(ku, univ.OctetString(engine_id)))


# ---- messages ----

PDU_TYPES = {
    "get-request": v2c.GetRequestPDU,
    "get-next-request": v2c.GetNextRequestPDU,
    "response": v2c.ResponsePDU,
    "report": v2c.ReportPDU,
}


def make_pdu(kind, reqid, varbinds):
    """A pysnmp PDU; varbinds are (OID tuple, pysnmp value or None)."""
    pdu = PDU_TYPES[kind]()
    v2c.apiPDU.setDefaults(pdu)
    v2c.apiPDU.setRequestID(pdu, reqid)
    v2c.apiPDU.setVarBinds(pdu, [(name, value if value is not None else v2c.Null())
                                 for name, value in varbinds])
    return pdu


def encode_v3(msg_id, flags, engine_id, boots, engine_time, user, pdu, context_engine_id=b"",
              context_name=b"", key=None, digest=None, max_size=65507):
    """An SNMPv3 message in clear. With the authentication flag the digest
    is the HMAC-MD5-96 under key when a key is given, else the octets of
    digest as they are (a forger's guess)."""
    kind = next(name for name, cls in PDU_TYPES.items() if cls.tagSet == pdu.tagSet)
    marker = os.urandom(DIGEST_LEN)
    sec = UsmSecurityParameters()
    sec["msgAuthoritativeEngineId"] = engine_id
    sec["msgAuthoritativeEngineBoots"] = boots
    sec["msgAuthoritativeEngineTime"] = engine_time
    sec["msgUserName"] = user
    if flags & FLAG_AUTH:
        sec["msgAuthenticationParameters"] = marker if key is not None else digest
    else:
        sec["msgAuthenticationParameters"] = b""
    sec["msgPrivacyParameters"] = b""

    scoped = ScopedPDU()
    scoped["contextEngineId"] = context_engine_id
    scoped["contextName"] = context_name
    scoped["data"][kind] = pdu

    msg = SNMPv3Message()
    msg["msgVersion"] = 3
    header = msg["msgGlobalData"]
    header["msgID"] = msg_id
    header["msgMaxSize"] = max_size
    header["msgFlags"] = bytes([flags])
    header["msgSecurityModel"] = 3
    msg["msgSecurityParameters"] = encoder.encode(sec)
    msg["msgData"]["plaintext"] = scoped
    whole = encoder.encode(msg)
    if flags & FLAG_AUTH and key is not None:
        at = whole.index(marker)
        whole = whole[:at] + bytes(DIGEST_LEN) + whole[at + DIGEST_LEN:]
        mac = hmac.new(key, whole, hashlib.md5).digest()[:DIGEST_LEN]
        whole = whole[:at] + mac + whole[at + DIGEST_LEN:]
    return whole


def value_text(value):
    try:
        return bytes(value.asOctets()).decode("ascii", "replace")
    except AttributeError:
        return str(value)


def decode_v3(data):
    """The fields of an SNMPv3 message in clear, as a dict; None when it
    is not one."""
    try:
        msg, _ = decoder.decode(data, asn1Spec=SNMPv3Message())
        header = msg["msgGlobalData"]
        sec, _ = decoder.decode(bytes(msg["msgSecurityParameters"]),
                                asn1Spec=UsmSecurityParameters())
        scoped = msg["msgData"].getComponent()
        pdu_choice = scoped["data"]
        pdu = pdu_choice.getComponent()
        return {
            "msg_id": int(header["msgID"]),
            "flags": bytes(header["msgFlags"])[0],
            "engine_id": bytes(sec["msgAuthoritativeEngineId"]),
            "boots": int(sec["msgAuthoritativeEngineBoots"]),
            "time": int(sec["msgAuthoritativeEngineTime"]),
            "user": bytes(sec["msgUserName"]),
            "digest": bytes(sec["msgAuthenticationParameters"]),
            "context_engine_id": bytes(scoped["contextEngineId"]),
            "context_name": bytes(scoped["contextName"]),
            "kind": pdu_choice.getName(),
            "pdu": pdu,
            "reqid": int(v2c.apiPDU.getRequestID(pdu)),
            "varbinds": [(tuple(name), value) for name, value in v2c.apiPDU.getVarBinds(pdu)],
            "raw": data,
        }
    except Exception:  # anything a broken or foreign message makes pyasn1 raise
        return None


def digest_verifies(message, key):
    """Whether a decoded message carries the right HMAC-MD5-96 under key."""
    digest = message["digest"]
    raw = message["raw"]
    if len(digest) != DIGEST_LEN or raw.count(digest) != 1:
        return False
    zeroed = raw.replace(digest, bytes(DIGEST_LEN))
    return hmac.compare_digest(hmac.new(key, zeroed, hashlib.md5).digest()[:DIGEST_LEN], digest)


def describe(message):
    if message is None:
        return "undecodable"
    names = [".".join(str(s) for s in name) for name, _ in message["varbinds"]]
    return "%s flags=%#x msgID=%d reqid=%d varbinds=%s" % (
        message["kind"], message["flags"], message["msg_id"], message["reqid"], names)


# ---- the library's side ----

def udp_receive_queue(port):
    """The octets waiting in the receive queue of the IPv4 UDP socket bound
    to that port on 127.0.0.1; None when there is no such socket (or no
    /proc to tell)."""
    wanted = "0100007F:%04X" % port
    try:
        with open("/proc/net/udp") as f:
            next(f)
            for line in f:
                words = line.split()
                if len(words) > 4 and words[1] == wanted:
                    return int(words[4].split(":")[1], 16)
    except (OSError, StopIteration, ValueError):
        pass
    return None


def wait_until_read(port, timeout=20):
    """Waits until the socket bound to 127.0.0.1:port has read everything
    sent to it; False when it has not within the time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        waiting = udp_receive_queue(port)
        if not waiting:
            return True
        time.sleep(0.005)
    return False


def _die_with_parent():
    # The tool must not outlive a script killed by ctest's time-out.
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except OSError:
        pass


class Workspace:
    """A temporary directory with the tool's configuration and persistent
    directories; removed at the end."""

    def __init__(self, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.conf = os.path.join(self.root, "conf")
        self.persist = os.path.join(self.root, "persist")
        for d in (self.conf, self.persist):
            os.mkdir(d, 0o700)
        self.tools = []

    def env(self):
        env = dict(os.environ)
        env["SNMPCONFPATH"] = self.conf
        env["SNMP_PERSISTENT_DIR"] = self.persist
        env["SNMP_IGNORE_WINDOWS_REGISTRY"] = "1"
        env.pop("HOME", None)
        return env

    def write_config(self, lines):
        path = os.path.join(self.conf, APP_TYPE + ".conf")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(path, 0o600)

    def start(self, tool, *args):
        t = Tool(tool, args, self.env(), os.path.join(self.root, "tool-%d.err" % len(self.tools)))
        self.tools.append(t)
        return t

    def close(self):
        for t in self.tools:
            t.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def fields_of(line):
    """The key=value words of a tool line (the first word is its kind)."""
    words = line.split()
    out = {"_kind": words[0] if words else ""}
    for word in words[1:]:
        key, sep, value = word.partition("=")
        if sep:
            out[key] = value
    return out


class Tool:
    def __init__(self, tool, args, env, err_path):
        self.err_path = err_path
        self.err = open(err_path, "w")
        self.proc = subprocess.Popen([tool] + [str(a) for a in args], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.err, universal_newlines=True, bufsize=1,
                                     preexec_fn=_die_with_parent)
        self.lines = queue.Queue()
        self.log = []
        self.latest = {}  # the last line of each kind, for progress reports
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            self.log.append(line)
            fields = fields_of(line)
            self.latest[fields["_kind"]] = fields
            self.lines.put(line)
        self.lines.put(None)

    def wait_for(self, kind, timeout, **match):
        """The fields of the next line of that kind (and those values);
        None when the time runs out or the tool ends first."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                self.lines.put(None)
                return None
            f = fields_of(line)
            if f["_kind"] == kind and all(f.get(k) == str(v) for k, v in match.items()):
                return f

    def command(self, text):
        try:
            self.proc.stdin.write(text + "\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError, ValueError):
            return False

    def wait_exit(self, timeout):
        """The exit status once the tool ended and its output is all in the
        log; None when the time runs out first."""
        deadline = time.monotonic() + timeout
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        # The process may end before the reader took its last lines.
        self.reader.join(max(0.0, deadline - time.monotonic()))
        return code if not self.reader.is_alive() else None

    def stderr_tail(self):
        try:
            with open(self.err_path, errors="replace") as f:
                return f.read()[-1500:]
        except OSError:
            return ""

    def stop(self):
        if self.proc.poll() is None:
            self.command("quit")
            if self.wait_exit(2) is None:
                self.proc.kill()
                self.proc.wait()
        self.err.close()


def need_tool(tool):
    if not os.access(tool, os.X_OK):
        print("FAIL: no tool at %s" % tool)
        sys.exit(1)


def main(doc, run):
    """A script's entry: HOSTILE_PEER_TOOL is its one argument; run(tool,
    checks) does the checks, and the script exits with their verdict."""
    if len(sys.argv) != 2:
        print(doc)
        sys.exit(2)
    tool = sys.argv[1]
    need_tool(tool)
    c = Checks()
    run(tool, c)
    sys.exit(c.finish())


# ---- the library's agent ----

class Agent:
    """hostile_peer_tool's agent mode started on a configuration; knows the
    engine ID, boots and time the agent announced."""

    def __init__(self, ws, tool, config_lines, domain="udp", value_size=0):
        ws.write_config(config_lines)
        self.tool = ws.start(tool, "agent", domain, value_size)
        ready = self.tool.wait_for("ready", 15)
        self.started = time.monotonic()
        if ready is None:
            raise RuntimeError("agent did not start: %s %s" % (self.tool.log,
                                                                self.tool.stderr_tail()))
        self.port = int(ready["port"])
        self.engine_id = bytes.fromhex(ready["engine"])
        self.boots = int(ready["boots"])
        self.start_time = int(ready["time"])

    def engine_time(self):
        return self.start_time + int(time.monotonic() - self.started)


def udp_exchange(port, message, wait, enough=None):
    """Sends one datagram to 127.0.0.1:port from a fresh socket and
    collects the decoded answers for wait seconds, or until enough(answer)
    holds for one of them."""
    answers = []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.sendto(message, ("127.0.0.1", port))
        deadline = time.monotonic() + wait
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            s.settimeout(left)
            try:
                data, _ = s.recvfrom(65536)
            except socket.timeout:
                break
            answer = decode_v3(data)
            answers.append(answer)
            if enough is not None and answer is not None and enough(answer):
                break
    return answers


def report_oids(answers):
    return [name for a in answers if a is not None and a["kind"] == "report"
            for name, _ in a["varbinds"]]


# ---- community messages over TCP ----

def v2c_get(reqid, community=b"public"):
    msg = v2c.Message()
    v2c.apiMessage.setDefaults(msg)
    v2c.apiMessage.setCommunity(msg, community)
    v2c.apiMessage.setPDU(msg, make_pdu("get-request", reqid, [(SYS_DESCR, None)]))
    return encoder.encode(msg)


def read_ber_message(sock, deadline):
    """One whole BER message from a stream socket; None when it does not
    come in time or the connection ends."""
    def read_exact(n):
        out = b""
        while len(out) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            sock.settimeout(left)
            try:
                chunk = sock.recv(n - len(out))
            except (socket.timeout, OSError):
                return None
            if not chunk:
                return None
            out += chunk
        return out

    head = read_exact(2)
    if head is None:
        return None
    if head[1] < 0x80:
        length_octets, length = b"", head[1]
    else:
        length_octets = read_exact(head[1] & 0x7f)
        if length_octets is None:
            return None
        length = int.from_bytes(length_octets, "big")
    body = read_exact(length)
    return None if body is None else head + length_octets + body


def decode_v2c(data):
    try:
        msg, _ = decoder.decode(data, asn1Spec=v2c.Message())
        pdu = v2c.apiMessage.getPDU(msg)
        return {"reqid": int(v2c.apiPDU.getRequestID(pdu)),
                "values": [value_text(v) for _, v in v2c.apiPDU.getVarBinds(pdu)]}
    except Exception:  # anything a broken message makes pyasn1 raise
        return None


def tcp_get(port, reqid, timeout):
    """One GET on a new connection; the decoded answer or None."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(v2c_get(reqid))
        data = read_ber_message(s, time.monotonic() + timeout)
    return None if data is None else decode_v2c(data)


def rss(tool):
    """(VmRSS, VmHWM) of the tool in KiB, or None."""
    tool.command("rss")
    f = tool.wait_for("rss", 10)
    return None if f is None else (int(f["now"]), int(f["peak"]))
