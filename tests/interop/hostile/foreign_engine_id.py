"""An agent refuses requests addressed to an engine that is not its own.

The library's authoritative server session has its own engine and user
"alice" there (createUser), and a usmUser line for "alice" at a foreign
engine ID (with the key localised to that engine), as an agent's
persistent file may hold for a notification target. A GET whose
msgAuthoritativeEngineID is that foreign engine must be refused with a
REPORT of usmStatsUnknownEngineIDs (RFC 3414 3.2 step 3): an authoritative
engine answers only for itself, however well the message is signed for the
other one. The same GET for the local engine is answered (control), and an
engine ID nobody named is refused the same way (reference).

Usage: foreign_engine_id.py HOSTILE_PEER_TOOL
"""

import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_common as hc  # noqa: E402

USER = b"alice"
PHRASE = "maplesyrup"
FOREIGN = hc.text_engine_id("foreign-engine")
FOREIGN_KEY = hc.localized_key(PHRASE, FOREIGN)
NOBODY = hc.text_engine_id("nobody-named-it")
HMAC_MD5 = ".1.3.6.1.6.3.10.1.1.2"
NO_PRIV = ".1.3.6.1.6.3.10.1.2.1"
CONFIG = [
    "engineID hostile-local",
    "createUser alice MD5 %s" % PHRASE,
    "usmUser 1 3 0x%s 0x%s 0x%s NULL %s 0x%s %s \"\" \"\"" % (
        FOREIGN.hex(), USER.hex(), USER.hex(), HMAC_MD5, FOREIGN_KEY.hex(), NO_PRIV),
]
WAIT = 5.0  # an answer ends the wait at once; the bound is for a loaded machine


def get(engine_id, boots, engine_time, flags, key=None):
    pdu = hc.make_pdu("get-request", random.randint(1, 0x7fffffff), [(hc.SYS_DESCR, None)])
    return hc.encode_v3(random.randint(1, 0x7fffffff), flags, engine_id, boots, engine_time, USER,
                        pdu, context_engine_id=engine_id, key=key)


def run(tool, c):
    auth = hc.FLAG_AUTH | hc.FLAG_REPORTABLE
    with hc.Workspace("hostile-foreign-") as ws:
        agent = hc.Agent(ws, tool, CONFIG)
        local_key = hc.localized_key(PHRASE, agent.engine_id)
        c.expect("the foreign engine is not the local one", agent.engine_id != FOREIGN)
        refused = [
            ("authNoPriv GET signed for alice at the foreign engine",
             lambda: get(FOREIGN, 1, 5, auth, FOREIGN_KEY)),
            ("noAuthNoPriv GET for alice at the foreign engine",
             lambda: get(FOREIGN, 1, 5, hc.FLAG_REPORTABLE)),
            ("noAuthNoPriv GET for an engine nobody named (reference)",
             lambda: get(NOBODY, 1, 5, hc.FLAG_REPORTABLE)),
        ]
        for what, build in refused:
            answers = hc.udp_exchange(agent.port, build(), WAIT,
                                      enough=lambda a: a["kind"] in ("report", "response"))
            seen = "(came back: %s)" % [hc.describe(a) for a in answers]
            c.expect(what + ": REPORT of usmStatsUnknownEngineIDs",
                     hc.report_oids(answers) == [hc.UNKNOWN_ENGINE_IDS] and
                     all(a["kind"] == "report" for a in answers), seen)

        answers = hc.udp_exchange(
            agent.port, get(agent.engine_id, agent.boots, agent.engine_time(), auth, local_key),
            WAIT, enough=lambda a: a["kind"] == "response")
        values = [hc.value_text(v) for a in answers if a is not None and a["kind"] == "response"
                  for _, v in a["varbinds"]]
        c.expect("authNoPriv GET for alice at the local engine (control): answered",
                 values == ["answer"], "(came back: %s)" % [hc.describe(a) for a in answers])

        # The tool's lines arrive on their own thread: wait for the control's
        # request line. Lines come in order, so by then the refused
        # messages' lines (had there been any) are in the log too.
        deadline = time.monotonic() + WAIT
        while True:
            requests = [line for line in agent.tool.log if "op=request" in line]
            if requests or time.monotonic() > deadline:
                break
            time.sleep(0.01)
        c.expect("only the local engine's request reached the application", len(requests) == 1,
                 str(requests))


if __name__ == "__main__":
    hc.main(__doc__, run)
