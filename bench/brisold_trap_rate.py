"""brisold's trap rate beside a bare UDP receiver (a script, not a test).

    /usr/bin/python3 bench/brisold_trap_rate.py --brisold build/apps/brisold
        [--count 20000] [--runs 3]

brisold runs on a free loopback port, authorizing the community for
logging, with its print handler writing every trap to a log file (-Lf);
beside it a bare UDP receiver that only counts datagrams. The same fixed
SNMPv2c TRAP2 message (sysUpTime.0, snmpTrapOID.0 and one string varbind)
is sent --count times as fast as one socket sends, first to brisold and
then to the bare receiver. Each rate is the traps handled (log lines
written; datagrams counted) over the time from the first send to the last
one handled; datagrams dropped by a receiver that falls behind count
against it. Prints both rates and the ratio (median of --runs runs), and a
"row:" line for bench/run.
"""

import argparse
import multiprocessing
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "install"))
from install_support import daemon_env, free_udp_port, stop  # noqa: E402

MARKER = b"benchmark-trap"


def ber_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, body):
    return bytes([tag]) + ber_length(len(body)) + body


def ber_oid(text):
    parts = [int(x) for x in text.split(".")]
    out = bytes([parts[0] * 40 + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


def ber_int(v, tag=0x02):
    return tlv(tag, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True))


def trap_message(request_id):
    varbinds = b"".join(tlv(0x30, name + val) for name, val in [
        (ber_oid("1.3.6.1.2.1.1.3.0"), ber_int(12345, 0x43)),
        (ber_oid("1.3.6.1.6.3.1.1.4.1.0"), ber_oid("1.3.6.1.4.1.99.0.1")),
        (ber_oid("1.3.6.1.4.1.99.1.1"), tlv(0x04, MARKER)),
    ])
    pdu = tlv(0xA7, ber_int(request_id) + ber_int(0) + ber_int(0) + tlv(0x30, varbinds))
    return tlv(0x30, ber_int(1) + tlv(0x04, b"public") + pdu)


def bare_receiver(port, ready, results):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    s.settimeout(1.0)
    ready.set()
    count, last = 0, 0.0
    buf = bytearray(65536)
    while True:
        try:
            s.recv_into(buf)
        except socket.timeout:
            if count:
                break
            continue
        count += 1
        last = time.monotonic()
    results.put((count, last))


def flood(port, count):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    message = trap_message(1)
    start = time.monotonic()
    for _ in range(count):
        try:
            s.sendto(message, ("127.0.0.1", port))
        except OSError:
            pass
    s.close()
    return start


def log_lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(MARKER)
    except OSError:
        return 0


def run_brisold(binary, count):
    work = tempfile.mkdtemp(prefix="brisold-bench-")
    try:
        conf = os.path.join(work, "brisold.conf")
        with open(conf, "w") as f:
            f.write("authcommunity log public\n")
        log = os.path.join(work, "traps.log")
        port = free_udp_port()
        env = {"PATH": "/usr/bin:/bin"}
        env.update(daemon_env(work))
        proc = subprocess.Popen([binary, "-f", "-C", "-c", conf, "-X", "-n", "-Lf", log,
                                 "udp:127.0.0.1:%d" % port], env=env, cwd=work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 10
            while time.time() < deadline:
                if os.path.exists(log) and b"VARLUNE version" in open(log, "rb").read():
                    break
                time.sleep(0.05)
            start = flood(port, count)
            handled, last, seen_at = 0, start, time.monotonic()
            while time.monotonic() - seen_at < 1.0:
                now_count = log_lines(log)
                if now_count > handled:
                    handled, last, seen_at = now_count, time.monotonic(), time.monotonic()
                time.sleep(0.01)
            return handled, max(last - start, 1e-6)
        finally:
            stop(proc)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_bare(count):
    port = free_udp_port()
    ready, results = multiprocessing.Event(), multiprocessing.Queue()
    p = multiprocessing.Process(target=bare_receiver, args=(port, ready, results), daemon=True)
    p.start()
    ready.wait(5)
    start = flood(port, count)
    got, last = results.get(timeout=60)
    p.join(5)
    return got, max(last - start, 1e-6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brisold", required=True)
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    args.brisold = os.path.abspath(args.brisold)
    ours, bare, ratios = [], [], []
    for _ in range(args.runs):
        handled, took = run_brisold(args.brisold, args.count)
        counted, bare_took = run_bare(args.count)
        r1, r2 = handled / took, counted / bare_took
        ours.append(r1)
        bare.append(r2)
        ratios.append(r1 / r2 if r2 else 0.0)
        print("brisold: %d of %d traps handled in %.3f s; bare receiver: %d in %.3f s"
              % (handled, args.count, took, counted, bare_took))
    o, b = statistics.median(ours), statistics.median(bare)
    print("brisold v2c traps: %.0f /s" % o)
    print("bare UDP receiver: %.0f /s" % b)
    print("ratio: %.2f (median of runs: %.2f)" % (o / b if b else 0.0, statistics.median(ratios)))
    print("row: brisold v2c trap rate (peer: bare UDP receiver)\t%.1f\t%.1f\t/s" % (o, b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
