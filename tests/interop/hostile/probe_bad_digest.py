"""RFC 5343 context-engine-ID probes with bad digests at an agent.

The library's authoritative server session (user "alice", HMAC-MD5) gets
GETs of snmpEngineID.0 whose contextEngineID is the local-engine probe
value 80 00 00 00 06, at authNoPriv. A probe whose digest is wrong gets no
RESPONSE at all: at most a REPORT, or nothing. Otherwise anyone could have
the agent sign an answer, in alice's name, to a message nobody signed. The
correctly signed probe and the unauthenticated one of RFC 5343 are
answered with the agent's engine ID, so the check is not vacuous.

Usage: probe_bad_digest.py HOSTILE_PEER_TOOL
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_common as hc  # noqa: E402

USER = b"alice"
PHRASE = "maplesyrup"
CONFIG = ["engineID hostile-probed", "createUser alice MD5 %s" % PHRASE]
WAIT = 3.0  # seconds to collect what a refused probe brings back, on a loaded machine too


def probe(agent, flags, key=None, digest=None):
    pdu = hc.make_pdu("get-request", random.randint(1, 0x7fffffff), [(hc.SNMP_ENGINE_ID, None)])
    return hc.encode_v3(random.randint(1, 0x7fffffff), flags, agent.engine_id, agent.boots,
                        agent.engine_time(), USER, pdu,
                        context_engine_id=hc.LOCAL_ENGINE_PROBE, key=key, digest=digest)


def run(tool, c):
    auth = hc.FLAG_AUTH | hc.FLAG_REPORTABLE
    with hc.Workspace("hostile-probe-") as ws:
        agent = hc.Agent(ws, tool, CONFIG)
        key = hc.localized_key(PHRASE, agent.engine_id)
        other_key = hc.localized_key("not-the-phrase", agent.engine_id)
        cases = [
            # what, flags, key, digest, answered with the engine ID
            ("probe with a digest of twelve zero octets", auth, None, bytes(12), False),
            ("probe with a digest under another key", auth, other_key, None, False),
            ("probe with a digest one bit off", auth, None, None, False),
            ("correctly signed probe (control)", auth, key, None, True),
            ("unauthenticated RFC 5343 probe (control)", hc.FLAG_REPORTABLE, None, None, True),
        ]
        for what, flags, use_key, digest, answered in cases:
            if flags & hc.FLAG_AUTH and use_key is None and digest is None:
                # The right digest with its last bit turned over.
                good = hc.decode_v3(probe(agent, flags, key=key))["digest"]
                digest = good[:-1] + bytes([good[-1] ^ 1])
            message = probe(agent, flags, key=use_key, digest=digest)
            answers = hc.udp_exchange(agent.port, message, WAIT,
                                      enough=lambda a: a["kind"] == "response")
            responses = [a for a in answers if a is not None and a["kind"] == "response"]
            seen = "(came back: %s)" % [
                hc.describe(a) + (" signed, verifies with alice's key" if a is not None and
                                  a["flags"] & hc.FLAG_AUTH and hc.digest_verifies(a, key)
                                  else "") for a in answers]
            if not answered:
                c.expect(what + ": no RESPONSE, only a REPORT or nothing",
                         all(a is not None and a["kind"] == "report" for a in answers), seen)
                continue
            engine = [hc.value_text(v) for r in responses for name, v in r["varbinds"]
                      if name == hc.SNMP_ENGINE_ID]
            raw = [bytes(v.asOctets()) for r in responses for name, v in r["varbinds"]
                   if name == hc.SNMP_ENGINE_ID]
            c.expect(what + ": answered with the engine ID", raw == [agent.engine_id],
                     "%s %s" % (engine, seen))
            if flags & hc.FLAG_AUTH:
                c.expect(what + ": the answer is signed with alice's key",
                         len(responses) == 1 and hc.digest_verifies(responses[0], key), seen)
        events = [line for line in agent.tool.log if "op=request" in line]
        c.expect("no probe reached the application as a request", not events, str(events))


if __name__ == "__main__":
    hc.main(__doc__, run)
