"""Forged and replayed answers to a manager's authNoPriv GETs.

A Python agent answers the library's GETs of sysDescr.0 (user "alice",
HMAC-MD5). The first GET of every run is answered genuinely (its answer is
kept for the replay); for the second the agent first sends the case's
forgery and then, once the tool's socket has read it, the genuine answer. Both the synchronous
GET (snmp_synch_response) and the asynchronous one (snmp_send, a session
callback and a select loop) must hand the caller the genuine answer and
never the forged value: a message without the right digest, from another
port, for another msgID, replayed from an earlier request, or downgraded to
noAuthNoPriv is dropped, and the request goes on waiting for its answer.

Usage: forged_responses.py HOSTILE_PEER_TOOL
"""

import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_common as hc  # noqa: E402
from pysnmp.proto.api import v2c  # noqa: E402

ENGINE_ID = hc.text_engine_id("forged-answers")
USER = b"alice"
PHRASE = "maplesyrup"
KEY = hc.localized_key(PHRASE, ENGINE_ID)
WARM_UP, GENUINE, FORGED = "warm-up", "genuine", "FORGED"


class ForgingAgent(threading.Thread):
    """Answers the tool's requests on one socket; a second socket on another
    port is there for the forger."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.other.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.start_time = time.monotonic()
        self.forge = None
        self.requests = 0
        self.first_answer = None
        self.sent = []
        self.stopping = False
        self.errors = []

    def engine_time(self):
        return 1000 + int(time.monotonic() - self.start_time)

    def answer(self, request, value, msg_id=None, flags=hc.FLAG_AUTH, key=KEY, digest=None):
        pdu = hc.make_pdu("response", request["reqid"],
                          [(name, v2c.OctetString(value.encode())) for name, _ in
                           request["varbinds"]])
        return hc.encode_v3(request["msg_id"] if msg_id is None else msg_id, flags, ENGINE_ID, 1,
                            self.engine_time(), request["user"], pdu,
                            context_engine_id=request["context_engine_id"],
                            context_name=request["context_name"], key=key, digest=digest)

    def run(self):
        while not self.stopping:
            try:
                data, peer = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            request = hc.decode_v3(data)
            if request is None or request["kind"] != "get-request":
                self.errors.append("unexpected request: %s" % hc.describe(request))
                continue
            self.requests += 1
            try:
                if self.requests == 1:
                    self.first_answer = self.answer(request, WARM_UP)
                    self.sock.sendto(self.first_answer, peer)
                    continue
                if self.forge is not None:
                    for via, message in self.forge(self, request):
                        via.sendto(message, peer)
                        self.sent.append(hc.describe(hc.decode_v3(message)))
                    # The genuine answer only once the forgery was taken off
                    # the tool's socket: it meets the library on its own.
                    if not hc.wait_until_read(peer[1]):
                        self.errors.append("the tool never read the forgery")
                self.sock.sendto(self.answer(request, GENUINE), peer)
            except Exception as error:  # reported, never hidden by the thread
                self.errors.append("agent failed: %r" % error)

    def stop(self):
        self.stopping = True
        self.join(2)
        self.sock.close()
        self.other.close()


# What the forger sends before the genuine answer: (socket, message) pairs.
def zero_digest(agent, request):
    return [(agent.sock, agent.answer(request, FORGED, key=None, digest=bytes(12)))]


def other_key(agent, request):
    return [(agent.sock, agent.answer(request, FORGED,
                                      key=hc.localized_key("not-the-phrase", ENGINE_ID)))]


def other_port(agent, request):
    # Right in every field and correctly signed, but not from the address
    # the request went to.
    return [(agent.other, agent.answer(request, FORGED))]


def other_msg_id(agent, request):
    return [(agent.sock, agent.answer(request, FORGED,
                                      msg_id=(request["msg_id"] + 1) % 0x7fffffff))]


def replay(agent, request):
    return [(agent.sock, agent.first_answer)]


def downgraded(agent, request):
    return [(agent.sock, agent.answer(request, FORGED, flags=0, key=None))]


CASES = [
    ("genuine answer only (control)", None, None),
    ("digest of twelve zero octets", zero_digest, FORGED),
    ("digest under another key", other_key, FORGED),
    ("signed answer from another source port", other_port, FORGED),
    ("signed answer with another msgID", other_msg_id, FORGED),
    ("replay of the answer to an earlier request", replay, WARM_UP),
    ("answer downgraded to noAuthNoPriv", downgraded, FORGED),
]


def run_case(ws, tool, mode, forge):
    agent = ForgingAgent()
    agent.forge = forge
    agent.start()
    try:
        t = ws.start(tool, "manager", agent.port, ENGINE_ID.hex(), USER.decode(), PHRASE, mode, 2)
        code = t.wait_exit(40)
        if code is None:
            t.stop()
        return code, list(t.log), agent.errors, agent.sent, t.stderr_tail()
    finally:
        agent.stop()


def run(tool, c):
    with hc.Workspace("hostile-forged-") as ws:
        ws.write_config([])
        for mode in ("sync", "async"):
            for what, forge, bad_value in CASES:
                name = "%s GET, %s" % (mode, what)
                code, log, errors, sent, stderr = run_case(ws, tool, mode, forge)
                detail = "\n  tool: %s\n  forged: %s\n  agent: %s\n  stderr: %s" % (
                    log, sent, errors, stderr.strip())
                seen = [hc.fields_of(line) for line in log if line.startswith("seen ")]
                results = {f.get("n"): f for f in (hc.fields_of(line) for line in log
                                                   if line.startswith("result "))}
                answered = "0" if mode == "sync" else "answered"
                c.expect(name + ": tool ran", code == 0 and not errors, detail)
                c.expect(name + ": warm-up GET answered",
                         results.get("1", {}).get("status") == answered and
                         any(f.get("n") == "1" and f.get("value") == WARM_UP for f in seen),
                         detail)
                if bad_value is not None:
                    leaked = [f for f in seen if f.get("n") == "2" and f.get("value") == bad_value]
                    c.expect(name + ": forged value never reaches the caller", not leaked,
                             "(it was handed over: %s)%s" % (leaked, detail))
                got = [f.get("value") for f in seen if f.get("n") == "2" and "value" in f]
                c.expect(name + ": the genuine answer ends the GET",
                         results.get("2", {}).get("status") == answered and got == [GENUINE],
                         "(values handed over: %s)%s" % (got, detail))


if __name__ == "__main__":
    hc.main(__doc__, run)
