"""What the tools' end-to-end checks share: the built programs run with
their configuration, persistent files and MIB index inside a temporary
directory, snmpsimd from tests/interop, and the tally of checks.

Every script takes --tools DIR (the folder of the built programs) and
--mibs DIR (the fetched IETF modules) and --data DIR (tests/data/snmpsim).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "interop"))

import snmpsim_agent  # noqa: E402
from snmpsim_agent import Checks, SKIP, AgentUnavailable, AgentFailed  # noqa: E402,F401

ENGINE_ID = "8000aaaa0401020306"
V3_PHRASE = "maplesyrup"
# Every option after --v3-engine-id belongs to that engine.
V3_ENGINE_ARGS = ["--v3-engine-id=" + ENGINE_ID,
                  "--v3-user=alice", "--v3-auth-key=" + V3_PHRASE, "--v3-auth-proto=MD5",
                  "--v3-user=bob"]

# The session options of each protocol version against snmpsimd serving the
# data set under STEM (community for v1/v2c, context for v3).
def version_args(version, stem):
    return {
        "1": ["-v", "1", "-c", stem],
        "2c": ["-v", "2c", "-c", stem],
        "3-noauth": ["-v", "3", "-u", "bob", "-l", "noAuthNoPriv", "-n", stem],
        "3-md5": ["-v", "3", "-u", "alice", "-l", "authNoPriv", "-a", "MD5", "-A", V3_PHRASE,
                  "-n", stem],
    }[version]


VERSIONS = ("1", "2c", "3-noauth", "3-md5")


class Result:
    def __init__(self, rc, out, err):
        self.rc, self.out, self.err = rc, out, err

    def lines(self):
        return self.out.splitlines()

    def __repr__(self):
        def cut(text):
            return text if len(text) < 1200 else text[:600] + " ... " + text[-600:]
        return "rc=%r\nstdout=%r\nstderr=%r" % (self.rc, cut(self.out), cut(self.err))


class Tools:
    """The built programs, each run with a private configuration folder."""

    def __init__(self, tools_dir, mibs_dir, work):
        self.dir = tools_dir
        self.conf = os.path.join(work, "conf")
        os.mkdir(self.conf, 0o700)
        # The library announces the MIB index folder when it makes it, which
        # would stand before the first tool's own messages.
        os.mkdir(os.path.join(self.conf, "mib_indexes"), 0o700)
        env = dict(os.environ)
        for name in ("HOME", "MIBS", "MIBDIRS", "MIBFILES", "PREFIX", "SNMPCONFPATH"):
            env.pop(name, None)
        env.update(SNMPCONFPATH=self.conf, SNMP_PERSISTENT_DIR=self.conf,
                   SNMP_IGNORE_WINDOWS_REGISTRY="1", MIBDIRS=mibs_dir, MIBS="SNMPv2-MIB")
        self.env = env

    def path(self, tool):
        return os.path.join(self.dir, tool)

    def run(self, tool, *args, timeout=60, env=None, prefix=()):
        e = dict(self.env)
        if env:
            e.update(env)
        try:
            p = subprocess.run(list(prefix) + [self.path(tool)] + [str(a) for a in args], env=e,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired:
            # A run that does not end is a failed check, not a stuck script.
            return Result(None, "", "%s did not end within %d s" % (tool, timeout))
        return Result(p.returncode, p.stdout.decode("utf-8", "replace"),
                      p.stderr.decode("utf-8", "replace"))

    def run_as(self, prefix, tool, *args, timeout=60, env=None):
        """run, with a command prefix (another user, say) before the tool."""
        return self.run(tool, *args, timeout=timeout, env=env, prefix=prefix)

    def names_printed(self, agent_args):
        """Whether this build of the library prints OIDs by name: the
        default output of sysDescr.0 starts with its module's name."""
        r = self.run("wexmor", *agent_args, "sysDescr.0")
        return r.rc == 0 and r.out.startswith("SNMPv2-MIB::sysDescr.0 = ")


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True)
    parser.add_argument("--mibs", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("rest", nargs="*")
    return parser.parse_args()


def main(run, needs_agent=True):
    """The entry of a check script: run(opts, tools, checks) makes the
    checks. Skips (77) when the MIB modules or snmpsimd are missing."""
    opts = arguments()
    if not os.path.isfile(os.path.join(opts.mibs, "SNMPv2-MIB")):
        print("skipped: the IETF MIB modules were not fetched")
        return SKIP
    work = tempfile.mkdtemp(prefix="varlune-apps-")
    try:
        os.chmod(work, 0o755)
        tools = Tools(opts.tools, opts.mibs, work)
        checks = Checks()
        try:
            run(opts, tools, checks)
        except AgentUnavailable as error:
            print("skipped: %s" % error)
            return SKIP
        except AgentFailed as error:
            print("FAIL: %s" % error)
            return 1
        return checks.finish()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def agent(opts, *stems, v3=False):
    """snmpsimd serving tests/data/snmpsim/STEM.snmprec for each stem."""
    data = {stem: os.path.join(opts.data, stem + ".snmprec") for stem in stems}
    return snmpsim_agent.SnmpsimAgent(data, engine_args=V3_ENGINE_ARGS if v3 else (),
                                      prefix="apps-snmpsim-")


def target(port):
    return "127.0.0.1:%d" % port


RECEIVER = os.path.join(HERE, "..", "interop", "notification_receiver.py")


class Receiver:
    """pysnmp's notification receiver (tests/interop/notification_receiver.py)
    on a free port; .records holds one dict per notification it accepted.
    Its engine keeps its boot counter under TMPDIR, here its own folder."""

    def __init__(self, *args):
        self.args = list(args)
        self.records = []
        self.port = None

    def __enter__(self):
        import threading
        import json
        self.work = tempfile.mkdtemp(prefix="apps-receiver-")
        env = dict(os.environ, TMPDIR=self.work, HOME=self.work)
        self.proc = subprocess.Popen([sys.executable, RECEIVER] + self.args, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, universal_newlines=True)
        line = self.proc.stderr.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            rest = line + self.proc.stderr.read() if self.proc.poll() is not None else line
            self.__exit__()
            if "No module named" in rest:
                raise AgentUnavailable("pysnmp not installed")
            raise AgentFailed("notification receiver did not come up: %s" % rest[-2000:])
        self.port = int(line.strip().rsplit(":", 1)[1])

        def read():
            for text in self.proc.stdout:
                self.records.append(json.loads(text))
        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        return self

    def wait(self, count, timeout=5.0):
        """The records once there are count of them (or the timeout passed)."""
        import time
        deadline = time.time() + timeout
        while len(self.records) < count and time.time() < deadline:
            time.sleep(0.05)
        return list(self.records)

    def __exit__(self, *exc):
        if getattr(self, "proc", None) is not None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
            self.proc.stderr.close()
            self.proc = None
        shutil.rmtree(self.work, ignore_errors=True)
        return False


class Recorder:
    """A UDP socket on a free port that keeps every datagram it receives
    and, when given a reply function, answers each with what it returns
    (bytes, a list of bytes, or None)."""

    def __init__(self, reply=None):
        self.reply = reply
        self.datagrams = []

    def __enter__(self):
        import socket
        import threading
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.05)
        self.port = self.sock.getsockname()[1]
        self.stop = threading.Event()

        def serve():
            while not self.stop.is_set():
                try:
                    data, peer = self.sock.recvfrom(65536)
                except socket.timeout:
                    continue
                except OSError:
                    return
                self.datagrams.append(data)
                answers = self.reply(data) if self.reply else None
                for answer in ([answers] if isinstance(answers, bytes) else answers or []):
                    try:
                        self.sock.sendto(answer, peer)
                    except OSError:
                        pass
        self.thread = threading.Thread(target=serve, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(timeout=5)
        self.sock.close()
        return False


def tshark_fields(datagrams, fields):
    """Wireshark's reading of the datagrams: one dict per datagram of the
    fields asked for (comma-joined where a field occurs more than once),
    and "malformed" set when the dissector found a fault. None without
    tshark."""
    tshark = shutil.which("tshark")
    if tshark is None:
        return None
    from tshark_reads_ours import PORT, write_pcap
    with tempfile.TemporaryDirectory(prefix="apps-tshark-") as home:
        capture = os.path.join(home, "sent.pcap")
        write_pcap(capture, datagrams)
        args = [tshark, "-n", "-r", capture, "-d", "udp.port==%d,snmp" % PORT, "-T", "fields",
                "-E", "separator=|", "-E", "occurrence=a", "-E", "aggregator=,",
                "-e", "_ws.malformed", "-e", "_ws.expert.severity"]
        for f in fields:
            args += ["-e", f]
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           universal_newlines=True, env=dict(os.environ, HOME=home), timeout=90)
    rows = []
    for line in p.stdout.splitlines():
        values = line.split("|")
        row = dict(zip(fields, values[2:]))
        severities = [int(v, 0) for v in values[1].split(",") if v]
        # 0x800000 is the expert level "error".
        row["malformed"] = bool(values[0]) or any(v >= 0x800000 for v in severities)
        rows.append(row)
    return rows


LINUX_RECORDING = "/usr/share/doc/snmpsim/examples/data/recorded/linux-full-walk.snmprec.gz"


def linux_recording(work):
    """snmpsim's recording of a Linux host, decompressed into work; raises
    AgentUnavailable when the package does not ship it."""
    import gzip
    if not os.path.isfile(LINUX_RECORDING):
        raise AgentUnavailable("snmpsim's Linux recording is not installed")
    path = os.path.join(work, "linux.snmprec")
    with gzip.open(LINUX_RECORDING, "rb") as f, open(path, "wb") as out:
        shutil.copyfileobj(f, out)
    return path


def recorded_values(path, prefix):
    """{oid text: value text} of a .snmprec below prefix."""
    out = {}
    with open(path, errors="replace") as f:
        for line in f:
            name, _, rest = line.rstrip("\n").partition("|")
            if (name + ".").startswith(prefix + "."):
                out[name] = rest.partition("|")[2]
    return out


def suite_agent(opts, work, *stems):
    """snmpsimd serving the Linux recording (community "linux") and the data
    sets tests/data/snmpsim/STEM.snmprec."""
    data = {stem: os.path.join(opts.data, stem + ".snmprec") for stem in stems}
    data["linux"] = linux_recording(work)
    return snmpsim_agent.SnmpsimAgent(data, prefix="apps-snmpsim-")
