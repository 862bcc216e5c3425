"""A capture of the library's encodings, read by Wireshark's SNMP dissector.

Every message of pdu_interop_tool encode (both encodings, every PDU type)
goes into a pcap file as one UDP datagram; tshark must dissect each as SNMP
without a malformed-packet or error-level expert note.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

from pysnmp_common import SKIP, finish, run_tool

PORT = 16161  # only a label inside the capture file; nothing is sent


def checksum(header):
    total = sum(struct.unpack("!%dH" % (len(header) // 2), header))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def frame(payload):
    udp = struct.pack("!HHHH", PORT + 1, PORT, 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                     bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return b"\x00" * 12 + b"\x08\x00" + ip + udp


def write_pcap(path, payloads):
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for n, payload in enumerate(payloads):
            packet = frame(payload)
            out.write(struct.pack("<IIII", 1700000000 + n, 0, len(packet), len(packet)))
            out.write(packet)


def main(tool):
    tshark = shutil.which("tshark")
    if tshark is None:
        print("skipped: tshark not installed")
        return SKIP
    messages = run_tool(tool, "encode")
    failures = []
    with tempfile.TemporaryDirectory() as home:
        capture = os.path.join(home, "ours.pcap")
        write_pcap(capture, [bytes.fromhex(m["hex"]) for m in messages])
        env = dict(os.environ, HOME=home)
        result = subprocess.run(
            [tshark, "-n", "-r", capture, "-d", "udp.port==%d,snmp" % PORT, "-V"],
            capture_output=True, text=True, env=env, timeout=90)
    if result.returncode != 0:
        print(result.stderr)
        return 1
    # One block of dissection per frame, in capture order.
    blocks = result.stdout.split("\nFrame ")
    if len(blocks) != len(messages):
        failures.append("tshark showed %d frames of %d" % (len(blocks), len(messages)))
    for message, block in zip(messages, blocks):
        if "Simple Network Management Protocol" not in block:
            failures.append("%s: not dissected as SNMP" % message["name"])
        for marker in ("Malformed", "Expert Info (Error"):
            if marker in block:
                lines = [l.strip() for l in block.splitlines() if marker in l]
                failures.append("%s: %s" % (message["name"], "; ".join(lines)))
    return finish(failures, len(messages), "messages")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
