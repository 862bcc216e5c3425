"""A TCP peer that sends requests and never reads the answers.

The library's TCP server session answers every GET with an 8000-octet
value. One peer sends thousands of GETs on its connection and never reads
its socket, so the answers pile up until loopback's buffers are full. The
server must not wait on that peer: a second client's GETs on another
connection are still answered, one after the other, and the non-reading
peer is disconnected (which the peer sees at once as a reset, or, when the
close waits behind the answers that fill its window, once it finally reads
them).

Usage: tcp_non_reader.py HOSTILE_PEER_TOOL
"""

import os
import select
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_common as hc  # noqa: E402

VALUE_SIZE = 8000
FLOOD = 4000  # GETs the non-reader sends: about 32 MB of answers
SECOND_CLIENT_GETS = 20
DEADLINE = 15.0  # seconds for the second client's GETs
IDLE = 2.0  # seconds without data that end the final read of the non-reader
DRAIN = 10.0  # seconds that final read may take in all


def flood(port):
    """The non-reader's connection, after it sent what the server took."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # A small window of its own, so that the answers back up quickly.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    pending = b"".join(hc.v2c_get(100000 + i) for i in range(FLOOD))
    stalled_since = None
    while pending:
        try:
            n = s.send(pending)
            pending = pending[n:]
            stalled_since = None
        except BlockingIOError:
            # The server reads no more of it (it may be stuck): enough.
            if stalled_since is None:
                stalled_since = time.monotonic()
            elif time.monotonic() - stalled_since > 1.0:
                break
            time.sleep(0.01)
        except OSError:
            break  # already dropped
    return s, FLOOD - len(pending) // len(hc.v2c_get(100000))


def dropped(s):
    """Whether the server ended the connection. Seen at once when it reset
    the connection; a close whose FIN waits behind the answers that fill
    the peer's window shows only once those are read, so the peer reads
    now (as it never did before) until the end, or until nothing more
    comes. Returns (ended, octets of answers read)."""
    watch = select.poll()
    watch.register(s, select.POLLRDHUP | select.POLLHUP | select.POLLERR)
    if any(e & (select.POLLHUP | select.POLLERR) for _, e in watch.poll(0)):
        return True, 0
    s.setblocking(True)
    s.settimeout(IDLE)
    octets = 0
    deadline = time.monotonic() + DRAIN
    while time.monotonic() < deadline:
        try:
            chunk = s.recv(1 << 16)
        except socket.timeout:
            return False, octets
        except OSError:
            return True, octets
        if not chunk:
            return True, octets
        octets += len(chunk)
    return False, octets


def run(tool, c):
    with hc.Workspace("hostile-nonreader-") as ws:
        agent = hc.Agent(ws, tool, [], domain="tcp", value_size=VALUE_SIZE)
        first = hc.tcp_get(agent.port, 1, 5)
        c.expect("a GET is answered with the long value (control)",
                 first is not None and first["values"] == ["x" * VALUE_SIZE], repr(first))

        non_reader, sent = flood(agent.port)
        try:
            time.sleep(0.5)
            start = time.monotonic()
            deadline = start + DEADLINE
            answered = 0
            with socket.create_connection(("127.0.0.1", agent.port), timeout=5) as second:
                for i in range(SECOND_CLIENT_GETS):
                    second.sendall(hc.v2c_get(200000 + i))
                    answer = hc.read_ber_message(second, deadline)
                    got = None if answer is None else hc.decode_v2c(answer)
                    if got is None or got["reqid"] != 200000 + i:
                        break
                    answered += 1
            took = time.monotonic() - start
            was_dropped, octets = dropped(non_reader)
        finally:
            non_reader.close()
        disconnects = [line for line in agent.tool.log if "op=disconnect" in line]
        print("non-reader sent %d GETs; second client: %d of %d answered in %.1f s; "
              "non-reader dropped: %s (%d octets of answers were waiting for it); "
              "disconnect callbacks: %d"
              % (sent, answered, SECOND_CLIENT_GETS, took, was_dropped, octets,
                 len(disconnects)))
        c.expect("the second client's GETs are answered while the non-reader hangs",
                 answered == SECOND_CLIENT_GETS,
                 "(%d of %d answered within %.0f s)" % (answered, SECOND_CLIENT_GETS, DEADLINE))
        c.expect("the non-reading peer is disconnected", was_dropped,
                 "(still connected after its flood and %d octets of answers)" % octets)


if __name__ == "__main__":
    hc.main(__doc__, run)
