"""A flood of SNMPv3 messages with new engine IDs at a manager.

The library's manager (non-authoritative) session sends one request; the
peer it went to answers with 200,000 messages, each naming an engine ID
never seen before, alternately unauthenticated and with a digest nobody
can check. None of them tells the manager anything it asked for, so they
must not make the engine-time cache grow with them: the cache holds at
most a quarter of those engine IDs (counted by looking up a sample of them
with lcd_find_entry), the flood is taken in seconds, and the manager's
memory (VmRSS) does not grow with it. The flood goes in stages with a look
at the cache after each, so that a cache that grows with it is caught
after a few of them, before its look-ups slow the manager to a crawl.

Usage: engine_id_flood.py HOSTILE_PEER_TOOL
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_common as hc  # noqa: E402
from pysnmp.proto.api import v2c  # noqa: E402

COUNT = 200000
PREFIX = hc.text_engine_id("flood")  # then a 4-octet index
WINDOW = 1500  # messages in flight beyond what the tool reported
HELD_LIMIT = COUNT // 4
STAGE = 25000
TIME_BUDGET = 40  # seconds for the whole flood
RSS_GROWTH_LIMIT_KIB = 8 * 1024


def templates():
    """(message, offset of the 4-octet index) for each kind of message."""
    out = []
    for flags, digest in ((0, None), (hc.FLAG_AUTH, os.urandom(hc.DIGEST_LEN))):
        while True:
            marker = os.urandom(4)
            pdu = hc.make_pdu("response", 4711, [(hc.SYS_DESCR, v2c.OctetString(b"flood"))])
            message = hc.encode_v3(1, flags, PREFIX + marker, 1, 100, b"alice", pdu,
                                   context_engine_id=PREFIX + marker, digest=digest)
            if message.count(marker) == 2:
                break
        first = message.index(marker)
        second = message.index(marker, first + 1)
        out.append((bytearray(message), (first, second)))
    return out


def send_stage(sock, manager, t, kinds, first, end):
    """Sends the messages first..end-1 and waits until the manager has read
    them; returns end."""
    stalled_since = None
    for i in range(first, end):
        message, (a, b) = kinds[i % 2]
        index = i.to_bytes(4, "big")
        message[a:a + 4] = index
        message[b:b + 4] = index
        sock.sendto(message, manager)
        # Keep within what the manager has reported reading, so that the
        # flood arrives instead of overflowing the socket.
        while True:
            progress = t.latest.get("received")
            done = int(progress["n"]) if progress else 0
            if i + 1 - done < WINDOW:
                stalled_since = None
                break
            if stalled_since is None:
                stalled_since = time.monotonic()
            elif time.monotonic() - stalled_since > 5:
                break  # the tool reads no more: the counts tell
            time.sleep(0.0005)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        progress = t.latest.get("received")
        if progress and int(progress["n"]) >= end - end % 500:
            break
        time.sleep(0.01)
    return end


def run(tool, c):
    with hc.Workspace("hostile-flood-") as ws, \
            socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        ws.write_config([])
        sock.bind(("127.0.0.1", 0))
        sock.settimeout(10)
        t = ws.start(tool, "flood", sock.getsockname()[1], PREFIX.hex(), COUNT)
        try:
            _, manager = sock.recvfrom(65536)
        except socket.timeout:
            c.expect("the manager sent its request", False, t.stderr_tail())
            return
        ready = t.wait_for("ready", 10)
        if not c.expect("tool ready", ready is not None, "%s %s" % (t.log, t.stderr_tail())):
            return
        rss_before = int(ready["rss"])

        started = time.monotonic()
        kinds = templates()
        sent = 0
        held = None
        # In stages, each followed by a look at the cache (see above).
        while sent < COUNT:
            stage_end = min(COUNT, sent + STAGE)
            sent = send_stage(sock, manager, t, kinds, sent, stage_end)
            t.command("count %d" % sent)
            held = t.wait_for("held", 30)
            if held is None or int(held["n"]) > HELD_LIMIT or \
                    time.monotonic() - started > TIME_BUDGET:
                break
        took = time.monotonic() - started
        if not c.expect("tool counted the cache", held is not None,
                        "%s %s" % (t.log[-5:], t.stderr_tail())):
            return
        received = int(held["received"])
        n = int(held["n"])
        rss_after = int(held["rss"])
        print("flood: %d sent, %d received in %.1f s; about %d of their engine IDs held in the "
              "engine-time cache (%s of %s sampled); VmRSS %d KiB before, %d KiB after "
              "(peak %s KiB)" % (sent, received, took, n, held["hits"], held["sampled"],
                                 rss_before, rss_after, held["peak"]))
        print("counters: unknown user names %s, unknown engine IDs %s, wrong digests %s"
              % (held["unknown_users"], held["unknown_engines"], held["wrong_digests"]))
        c.expect("the engine-time cache stays bounded", n <= HELD_LIMIT,
                 "(holds about %d of the %d new engine IDs sent; at most %d allowed)"
                 % (n, sent, HELD_LIMIT))
        if n > HELD_LIMIT:
            print("flood cut short: the cache already holds more than the whole flood may leave")
        else:
            c.expect("the whole flood was taken in %d s" % TIME_BUDGET,
                     sent == COUNT and received >= COUNT * 99 // 100 and took <= TIME_BUDGET,
                     "(%d sent, %d received in %.1f s)" % (sent, received, took))
            if ready.get("sanitized") == "1":
                print("memory not judged: AddressSanitizer keeps freed blocks in quarantine")
            else:
                c.expect("the manager's memory stays flat",
                         rss_after - rss_before <= RSS_GROWTH_LIMIT_KIB,
                         "(VmRSS grew by %d KiB; at most %d allowed)"
                         % (rss_after - rss_before, RSS_GROWTH_LIMIT_KIB))


if __name__ == "__main__":
    hc.main(__doc__, run)
