"""A TCP peer that announces a 300 MiB message and streams it.

The library's TCP server session, opened with the library's defaults, gets
one BER SEQUENCE header declaring 300 MiB and then the bytes, as fast as
loopback takes them. The session must drop the connection once the
declared length passes its bound for a stream message (the default is
about 64 KiB), long before the message is complete, and the tool's memory
must stay flat (VmHWM, the peak of VmRSS, barely moves). Afterwards the
server still answers a well-formed GET on a new connection.

Usage: tcp_endless_message.py HOSTILE_PEER_TOOL
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_common as hc  # noqa: E402

MIB = 1 << 20
DECLARED = 300 * MIB
HEADER = bytes([0x30, 0x84]) + DECLARED.to_bytes(4, "big")
CHUNK = bytes([0x04]) * MIB
# What may pass before the drop: the bound itself plus both ends' socket
# buffers on loopback.
SENT_LIMIT = 64 * MIB
PEAK_GROWTH_LIMIT_KIB = 16 * 1024
STALL = 5.0  # seconds without progress that count as a hung server
BUDGET = 20.0  # seconds the whole body may take to go out


def stream(port):
    """Sends the header and the body; returns (octets sent, how it ended)."""
    sent = 0
    with socket.create_connection(("127.0.0.1", port), timeout=STALL) as s:
        try:
            s.sendall(HEADER)
            sent += len(HEADER)
            give_up = time.monotonic() + BUDGET
            while sent < len(HEADER) + DECLARED:
                if time.monotonic() > give_up:
                    return sent, "still taking data after %.0f s" % BUDGET
                n = s.send(CHUNK[:min(len(CHUNK), len(HEADER) + DECLARED - sent)])
                sent += n
        except socket.timeout:
            return sent, "stalled"
        except (BrokenPipeError, ConnectionResetError) as error:
            return sent, "dropped (%s)" % type(error).__name__
        # Everything went out: the server took it all in. Does it drop the
        # connection at least now?
        try:
            s.settimeout(STALL)
            if s.recv(1) == b"":
                return sent, "closed after the whole body"
        except socket.timeout:
            return sent, "kept open after the whole body"
        except (ConnectionResetError, OSError):
            return sent, "reset after the whole body"
        return sent, "answered"


def run(tool, c):
    with hc.Workspace("hostile-endless-") as ws:
        agent = hc.Agent(ws, tool, [], domain="tcp")
        c.expect("a GET before the stream is answered (control)",
                 (hc.tcp_get(agent.port, 7, 5) or {}).get("values") == ["answer"])
        before = hc.rss(agent.tool)
        started = time.monotonic()
        sent, how = stream(agent.port)
        took = time.monotonic() - started
        time.sleep(0.2)
        after = hc.rss(agent.tool)
        if not c.expect("the tool still runs", before is not None and after is not None,
                        agent.tool.stderr_tail()):
            return
        disconnects = [line for line in agent.tool.log if "op=disconnect" in line]
        print("stream of a %d MiB message: %s after %d octets (%.1f MiB) in %.1f s; "
              "tool VmRSS %d -> %d KiB, VmHWM %d -> %d KiB; disconnect callbacks: %d"
              % (DECLARED // MIB, how, sent, sent / MIB, took, before[0], after[0], before[1],
                 after[1], len(disconnects)))
        c.expect("the connection is dropped well before the message is complete",
                 how.startswith("dropped") and sent <= SENT_LIMIT,
                 "(%s after %d octets; at most %d may pass)" % (how, sent, SENT_LIMIT))
        c.expect("the tool's memory stays flat",
                 after[1] - before[1] <= PEAK_GROWTH_LIMIT_KIB,
                 "(VmHWM grew by %d KiB; at most %d allowed)" % (after[1] - before[1],
                                                                PEAK_GROWTH_LIMIT_KIB))
        c.expect("a GET after the stream is answered",
                 (hc.tcp_get(agent.port, 8, 5) or {}).get("values") == ["answer"])


if __name__ == "__main__":
    hc.main(__doc__, run)
