"""orvand's request rates beside a bare UDP echo server (a script, not a test).

    /usr/bin/python3 bench/orvand_get_rate.py --orvand build/agent/orvand
        [--fixture build/bench/orvand_fixture] [--seconds 2] [--runs 3]

orvand runs on the demo configuration on a free loopback port, with its
persistent data in a temporary directory; beside it a bare UDP echo loop
(receive a datagram, send it back: two system calls a request). Each
client is a process with its own socket that keeps one request in flight
(a new one goes out for each answer). Every measure sends the same
datagrams to orvand and then to the echo server, in the same run, and the
table gives both rates and their ratio, the median of --runs runs:

  v2c GET sysDescr.0, 1 and 16 clients
  v3 authNoPriv GET sysDescr.0 (user demo, HMAC-MD5-96), 16 clients
  v2c GETNEXT and a 50-repetition GETBULK over 50 objects, 16 clients
      (orvand_fixture: the daemon with 50 INTEGER instances added)

and the agent's system calls per request while 16 clients load its socket
(perf's syscall count, or strace -c where perf cannot count).
"""

import argparse
import hashlib
import hmac
import multiprocessing
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO_CONF = os.path.join(HERE, "..", "tests", "data", "demo", "orvand.conf")
SYS_DESCR = (1, 3, 6, 1, 2, 1, 1, 1, 0)
FIXTURE = (1, 3, 6, 1, 4, 1, 99999, 50)
FIXTURE_OBJECTS = 50
V3_USER = b"demo"
V3_PASS = b"demo pass phrase"

# ---- BER, just what the requests need -----------------------------------------


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([tag, n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([tag, 0x80 | len(octets)]) + octets
    return head + content


def integer(value):
    return tlv(0x02, value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big", signed=True))


def octets(value):
    return tlv(0x04, value)


def sequence(*parts):
    return tlv(0x30, b"".join(parts))


def object_id(name):
    out = bytearray([name[0] * 40 + name[1]])
    for sub in name[2:]:
        chunk = [sub & 0x7F]
        sub >>= 7
        while sub:
            chunk.append(0x80 | (sub & 0x7F))
            sub >>= 7
        out.extend(reversed(chunk))
    return tlv(0x06, bytes(out))


def pdu(tag, reqid, names, second=0, third=0):
    varbinds = sequence(*(sequence(object_id(n), tlv(0x05, b"")) for n in names))
    return tlv(tag, integer(reqid) + integer(second) + integer(third) + varbinds)


GET, GETNEXT, GETBULK = 0xA0, 0xA1, 0xA5


def community_message(request):
    return sequence(integer(1), octets(b"public"), request)


def read_tlv(data, at):
    tag = data[at]
    n = data[at + 1]
    at += 2
    if n & 0x80:
        count = n & 0x7F
        n = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, data[at:at + n], at + n


def children(data):
    at, out = 0, []
    while at < len(data):
        tag, value, at = read_tlv(data, at)
        out.append((tag, value))
    return out


def response_pdu(message):
    """The PDU of an answer (tag, its parts), community or SNMPv3 without
    privacy."""
    _, body, _ = read_tlv(message, 0)
    parts = children(body)
    version = int.from_bytes(parts[0][1], "big")
    if version == 3:
        scoped = children(parts[3][1])
        tag, value = scoped[2]
    else:
        tag, value = parts[2]
    return tag, children(value)


def answers_without_error(message, varbinds):
    tag, parts = response_pdu(message)
    return (tag == 0xA2 and int.from_bytes(parts[1][1], "big") == 0
            and len(children(parts[3][1])) == varbinds)


# ---- SNMPv3 authNoPriv ------------------------------------------------------


def localized_key(passphrase, engine_id):
    # One MiB of the repeated pass phrase, then the key tied to the engine.
    repeated = (passphrase * (1048576 // len(passphrase) + 1))[:1048576]
    ku = hashlib.md5(repeated).digest()
    return hashlib.md5(ku + engine_id + ku).digest()


def v3_message(msgid, request, engine, user=b"", key=None):
    engine_id, boots, engine_time = engine
    flags = b"\x05" if key else b"\x04"  # auth (when keyed), reportable
    header = sequence(integer(msgid), integer(65507), octets(flags), integer(3))
    placeholder = b"\x00" * 12

    def security(auth):
        return octets(sequence(octets(engine_id), integer(boots), integer(engine_time),
                               octets(user), octets(auth), octets(b"")))

    scoped = sequence(octets(engine_id), octets(b""), request)
    message = sequence(integer(3), header, security(placeholder if key else b""), scoped)
    if not key:
        return message
    digest = hmac.new(key, message, hashlib.md5).digest()[:12]
    return message.replace(placeholder, digest, 1)


def discover_engine(port):
    """The agent's engine ID, boots and time from its REPORT."""
    probe = v3_message(1, pdu(GET, 1, []), (b"", 0, 0))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(2)
        s.sendto(probe, ("127.0.0.1", port))
        data = s.recv(65536)
    _, body, _ = read_tlv(data, 0)
    usm = children(children(body)[2][1])[0][1]
    fields = children(usm)
    return (fields[0][1], int.from_bytes(fields[1][1], "big"),
            int.from_bytes(fields[2][1], "big"))


# ---- the load -------------------------------------------------------------


def client(port, datagrams, seconds, start, counts, index):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.connect(("127.0.0.1", port))
    s.settimeout(0.2)
    n = len(datagrams)
    sent = 0
    answers = 0
    start.wait()
    end = time.perf_counter() + seconds
    s.send(datagrams[0])
    sent = 1
    while True:
        try:
            s.recv(65536)
            answers += 1
        except socket.timeout:
            pass  # lost: send the next one instead
        if time.perf_counter() >= end:
            break
        s.send(datagrams[sent % n])
        sent += 1
    s.close()
    counts[index] = answers


def load(port, datagram_sets, seconds):
    """Answers per second of len(datagram_sets) clients run together."""
    start = multiprocessing.Event()
    counts = multiprocessing.Array("l", len(datagram_sets))
    procs = [multiprocessing.Process(target=client,
                                     args=(port, d, seconds, start, counts, i))
             for i, d in enumerate(datagram_sets)]
    for p in procs:
        p.start()
    time.sleep(0.2)
    begun = time.perf_counter()
    start.set()
    for p in procs:
        p.join()
    elapsed = time.perf_counter() - begun
    return sum(counts) / elapsed, sum(counts)


def echo_server(port, ready):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    ready.set()
    while True:
        data, peer = s.recvfrom(65536)
        s.sendto(data, peer)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, seconds=10):
    end = time.time() + seconds
    while time.time() < end and proc.poll() is None:
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return True
        finally:
            probe.close()
        time.sleep(0.05)
    return False


def ask(port, datagram):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(2)
        s.sendto(datagram, ("127.0.0.1", port))
        try:
            return s.recv(65536)
        except socket.timeout:
            return None


class Agent:
    def __init__(self, program, home):
        self.port = free_port()
        persist = os.path.join(home, "persist-%d" % self.port)
        os.mkdir(persist, 0o700)
        env = dict(os.environ, SNMP_PERSISTENT_DIR=persist, SNMP_IGNORE_WINDOWS_REGISTRY="1",
                   MIBS="", MIBDIRS="")
        self.proc = subprocess.Popen(
            [os.path.abspath(program), "-f", "-Lf", os.devnull, "-C", "-c",
             os.path.abspath(DEMO_CONF), "udp:127.0.0.1:%d" % self.port],
            env=env, cwd=home, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        if not wait_listening(self.port, self.proc):
            raise RuntimeError("%s did not start" % program)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def syscalls_during(pid, action):
    """System calls the process made while action ran, and action's result;
    (None, result) when neither perf nor strace can count them."""
    out = tempfile.NamedTemporaryFile(prefix="orvand-bench-", delete=False)
    out.close()
    try:
        for tool in ("perf", "strace"):
            if shutil.which(tool) is None:
                continue
            if tool == "perf":
                cmd = ["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-p", str(pid),
                       "-o", out.name]
            else:
                cmd = ["strace", "-c", "-f", "-p", str(pid), "-o", out.name]
            counter = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            if counter.poll() is not None:
                continue
            result = action()
            counter.send_signal(signal.SIGINT)
            counter.wait()
            with open(out.name) as f:
                text = f.read()
            calls = None
            for line in text.splitlines():
                fields = line.split(",") if tool == "perf" else line.split()
                if tool == "perf" and len(fields) > 2 and "raw_syscalls" in fields[2]:
                    calls = int(fields[0]) if fields[0].isdigit() else None
                elif tool == "strace" and fields and fields[-1] == "total":
                    calls = int(fields[3] if len(fields) >= 6 else fields[2])
            if calls is not None:
                return calls, result, tool
        return None, action(), None
    finally:
        os.unlink(out.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvand", required=True)
    parser.add_argument("--fixture", help="orvand with the 50-object fixture (orvand_fixture)")
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--clients", type=int, default=16)
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="orvand-bench-")
    agents = []
    echo = None
    rows = []
    try:
        agent = Agent(args.orvand, home)
        agents.append(agent)
        walker = Agent(args.fixture, home) if args.fixture else None
        if walker:
            agents.append(walker)
        echo_port = free_port()
        ready = multiprocessing.Event()
        echo = multiprocessing.Process(target=echo_server, args=(echo_port, ready), daemon=True)
        echo.start()
        ready.wait(5)

        engine = discover_engine(agent.port)
        key = localized_key(V3_PASS, engine[0])
        per_client = 512

        def v2c(command, names, base, second=0, third=0):
            return [community_message(pdu(command, base + i, names, second, third))
                    for i in range(per_client)]

        def v3(base):
            return [v3_message(base + i, pdu(GET, base + i, [SYS_DESCR]), engine, V3_USER, key)
                    for i in range(per_client)]

        n = args.clients
        first_fixture = FIXTURE + (1, 0)
        measures = [
            ("v2c GET, 1 client", agent, [v2c(GET, [SYS_DESCR], 1000)], 1),
            ("v2c GET, %d clients" % n, agent,
             [v2c(GET, [SYS_DESCR], 1000 + 10000 * c) for c in range(n)], 1),
            ("v3 authNoPriv GET, %d clients" % n, agent,
             [v3(1000 + 10000 * c) for c in range(n)], 1),
        ]
        if walker:
            measures += [
                ("v2c GETNEXT, %d clients" % n, walker,
                 [v2c(GETNEXT, [first_fixture], 1000 + 10000 * c) for c in range(n)], 1),
                ("v2c GETBULK x50, %d clients" % n, walker,
                 [v2c(GETBULK, [FIXTURE], 1000 + 10000 * c, 0, FIXTURE_OBJECTS)
                  for c in range(n)], FIXTURE_OBJECTS),
            ]
        for name, target, sets, varbinds in measures:
            answer = ask(target.port, sets[0][0])
            if answer is None or not answers_without_error(answer, varbinds):
                print("%s: the agent does not answer it as expected" % name)
                return 1
        for name, target, sets, _ in measures:
            ours, theirs, ratios = [], [], []
            for _ in range(args.runs):
                load(target.port, sets, 0.3)  # warm-up
                a, _ = load(target.port, sets, args.seconds)
                load(echo_port, sets, 0.3)
                e, _ = load(echo_port, sets, args.seconds)
                ours.append(a)
                theirs.append(e)
                ratios.append(a / e if e else 0.0)
            rows.append((name, statistics.median(ours), statistics.median(theirs),
                         statistics.median(ratios)))

        # System calls per request on a loaded socket, and on an idle one.
        calls_rows = []
        for name, sets in (("%d clients" % n, measures[1][2]), ("1 client", measures[0][2])):
            per_request = []
            tool = None
            for _ in range(args.runs):
                calls, (rate, answered), tool = syscalls_during(
                    agent.proc.pid, lambda s=sets: load(agent.port, s, args.seconds))
                if calls is None or answered == 0:
                    break
                per_request.append(calls / answered)
            if per_request:
                calls_rows.append((name, statistics.median(per_request), tool))
    finally:
        if echo is not None:
            echo.terminate()
            echo.join()
        for a in agents:
            a.stop()
        shutil.rmtree(home, ignore_errors=True)

    print("median of %d runs, %.1f s each; each client keeps one request in flight"
          % (args.runs, args.seconds))
    print("%-32s %14s %14s %7s" % ("measure", "orvand /s", "UDP echo /s", "ratio"))
    for name, ours, theirs, ratio in rows:
        print("%-32s %14.0f %14.0f %7.2f" % (name, ours, theirs, ratio))
    for name, per_request, tool in calls_rows:
        print("%-32s %14.2f   (system calls per request, %s)" % ("syscalls, v2c GET, " + name,
                                                                  per_request, tool))
    if not calls_rows:
        print("system calls per request: neither perf nor strace could count them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
