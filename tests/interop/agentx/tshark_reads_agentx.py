"""Captures of AgentX packets read by Wireshark's AgentX dissector: every
type our encoder makes (both byte orders, with a context where one is
allowed), and a pyagentx session with a master of the test's own. Each
goes as one TCP segment of a connection to the AgentX port; tshark must
dissect every one as AgentX without a malformed-packet or error-level
expert note.

Usage: tshark_reads_agentx.py AGENTX_PACKETS_TOOL. Exit 0 when every check
passed, 1 on a failure, 77 without tshark.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
PORT = 17705  # only a label inside the capture file; nothing is sent


def frame(payload, seq, to_server):
    src, dst = (PORT + 1, PORT) if to_server else (PORT, PORT + 1)
    tcp = struct.pack("!HHIIBBHHH", src, dst, seq, 0, 5 << 4, 0x18, 65535, 0, 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 0, 0x4000, 64, 6, 0,
                     bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
    return b"\x00" * 12 + b"\x08\x00" + ip + tcp


def write_pcap(path, packets):
    """packets: (payload, to_server) in order, as one connection."""
    seq = {True: 1000, False: 5000}
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for n, (payload, to_server) in enumerate(packets):
            data = frame(payload, seq[to_server], to_server)
            seq[to_server] += len(payload)
            out.write(struct.pack("<IIII", 1700000000 + n, 0, len(data), len(data)))
            out.write(data)


def pyagentx_session(work):
    """The packets of a pyagentx subagent's start, with our answers."""
    try:
        import pyagentx  # noqa: F401
    except ImportError:
        return None
    path = os.path.join(work, "master")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(1)
    listener.settimeout(10)
    sub = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__),
                                                         "pyagentx_subagent.py"), path,
                            os.path.join(work, "sets")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    packets = []
    try:
        conn, _ = listener.accept()
        conn.settimeout(5)
        for _ in range(3):  # Open, Ping, Register
            head = conn.recv(20, socket.MSG_WAITALL)
            net = bool(head[2] & 0x10)
            order = ">" if net else "<"
            _, ptype, flags, _, sid, tid, pid, length = struct.unpack(order + "BBBBIIII", head)
            body = conn.recv(length, socket.MSG_WAITALL) if length else b""
            packets.append((head + body, True))
            answer_body = struct.pack(order + "IHH", 0, 0, 0)
            answer = struct.pack(order + "BBBBIIII", 1, 18, flags & 0x10, 0, 7 if sid == 0 else sid,
                                 tid, pid, len(answer_body)) + answer_body
            conn.sendall(answer)
            packets.append((answer, False))
        conn.close()
    finally:
        sub.kill()
        sub.wait()
        listener.close()
    return packets


def main(tool):
    tshark = shutil.which("tshark")
    if tshark is None:
        print("skipped: tshark not installed")
        return SKIP
    lines = subprocess.run([tool], capture_output=True, text=True, check=True).stdout.split("\n")
    ours = [(name, bytes.fromhex(hexa)) for name, hexa in (l.split() for l in lines if l)]
    ours_all = list(ours)
    # Wireshark 4.0's AgentX dissector misreads a varbind list after the
    # first varbind or after a context (pyagentx's own two-varbind Response
    # fails the same way): here each value type comes alone and without a
    # context; the contexts come on the search ranges and registrations. It
    # refuses any varbind in a Response, pyagentx's one-varbind Response
    # too: our Responses come here without varbinds only.
    lists = ("ours-8-", "ours-12-", "ours-14-", "ours-15-", "ours-18-")
    ours = [(n, d) for n, d in ours
            if not n.startswith(lists) or ("-value" in n and not n.endswith("-context")
                                           and not n.startswith("ours-18-"))]
    ours += [(n, d[:16] + struct.pack("<I" if d[2] & 0x10 == 0 else ">I", 8) + d[20:28])
             for n, d in list(ours_all) if n in ("ours-18-le", "ours-18-net")]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        captures = [("ours", [(data, True) for _, data in ours], [n for n, _ in ours])]
        session = pyagentx_session(work)
        if session is None:
            print("pyagentx not available: its session is not captured")
        else:
            captures.append(("pyagentx", session, ["pyagentx-%d" % i for i in range(len(session))]))
        for label, packets, names in captures:
            capture = os.path.join(work, label + ".pcap")
            write_pcap(capture, packets)
            result = subprocess.run(
                [tshark, "-n", "-r", capture, "-d", "tcp.port==%d,agentx" % PORT, "-V"],
                capture_output=True, text=True, env=dict(os.environ, HOME=work), timeout=90)
            if result.returncode != 0:
                failures.append("%s: tshark failed: %s" % (label, result.stderr.strip()))
                continue
            blocks = result.stdout.split("\nFrame ")
            if len(blocks) != len(packets):
                failures.append("%s: tshark showed %d frames of %d" % (label, len(blocks),
                                                                      len(packets)))
            for name, block in zip(names, blocks):
                if "AgentX" not in block:
                    failures.append("%s: not dissected as AgentX" % name)
                for marker in ("Malformed", "Expert Info (Error"):
                    if marker in block:
                        found = [l.strip() for l in block.splitlines() if marker in l]
                        failures.append("%s: %s" % (name, "; ".join(found)))
    for f in failures:
        print("FAIL: " + f)
    print("%d packets, %d failure(s)" % (len(ours), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
