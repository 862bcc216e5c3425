"""orvand's proxy against a hostile upstream agent built on pysnmp's message
types: answers that hold the walk in place, carry more varbinds than were
asked for, name another object than the one asked, or point their error at
a varbind that is not there. The agent must answer each request once, stay
inside what was asked, and keep serving.

Usage: orvand_proxy_hostile_test.py ORVAND. Exit 0 when every check passed,
1 on a failure, 77 without pysnmp.
"""

import os
import signal
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import SKIP, Orvand, failures, free_port  # noqa: E402
from orvand_test import check as check_with_text  # noqa: E402

try:
    from pyasn1.codec.ber import decoder, encoder
    from pysnmp.hlapi import (CommunityData, ContextData, ObjectIdentity, ObjectType,
                              SnmpEngine, UdpTransportTarget, getCmd, nextCmd)
    from pysnmp.proto import api, rfc1902
    from orvand_stack_test import started, stop
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

GEN_ERR = 5
STUCK, EXTRA, RENAMED, FAR_INDEX = 1, 2, 3, 4
REMOTE = (1, 3, 6, 1, 3)
# The local subtree of each behaviour: the one that holds a walk in place
# comes last, so that the walk past it meets no other hostile answer.
LOCAL = {EXTRA: 92, RENAMED: 93, FAR_INDEX: 94, STUCK: 99}


def check(what, condition, detail=""):
    check_with_text(what, condition, repr(detail) if detail != "" else "")


class HostileUpstream:
    """Answers by the fifth sub-identifier of the first name it is asked."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.requests = 0
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        pmod = api.protoModules[api.protoVersion2c]
        while True:
            try:
                data, peer = self.sock.recvfrom(65536)
            except OSError:
                return
            self.requests += 1
            message, _ = decoder.decode(data, asn1Spec=pmod.Message())
            request = pmod.apiMessage.getPDU(message)
            response = pmod.apiMessage.getResponse(message)
            pdu = pmod.apiMessage.getPDU(response)
            names = [tuple(n) for n, _ in pmod.apiPDU.getVarBinds(request)]
            how = names[0][5] if len(names[0]) > 5 else 0
            value = rfc1902.OctetString("hostile")
            if how == STUCK:
                binds = [(REMOTE + (STUCK, 5), value) for _ in names]
            elif how == EXTRA:
                binds = [(n, value) for n in names] + [(REMOTE + (EXTRA, 9), value)]
            elif how == RENAMED:
                binds = [(REMOTE + (RENAMED, 9, 0), value) for _ in names]
            else:
                binds = [(n, value) for n in names]
                pmod.apiPDU.setErrorStatus(pdu, 17)
                pmod.apiPDU.setErrorIndex(pdu, 99)
            pmod.apiPDU.setVarBinds(pdu, binds)
            self.sock.sendto(encoder.encode(response), peer)

    def close(self):
        self.sock.close()


def target(port):
    return UdpTransportTarget(("127.0.0.1", port), timeout=3, retries=0)


def get(port, name):
    indication, status, index, vbs = next(getCmd(
        SnmpEngine(), CommunityData("public", mpModel=1), target(port), ContextData(),
        ObjectType(ObjectIdentity(name))))
    return str(indication) if indication else None, int(status), int(index)


def walk(port, prefix):
    names = []
    for indication, status, _, vbs in nextCmd(
            SnmpEngine(), CommunityData("public", mpModel=1), target(port), ContextData(),
            ObjectType(ObjectIdentity(prefix)), lexicographicMode=False):
        if indication or status:
            return "error %s %s" % (indication, status)
        names.extend(str(n) for n, _ in vbs)
        if len(names) > 50:
            return "runaway walk"
    return names


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    upstream = HostileUpstream()
    port = free_port()
    host = "127.0.0.1:%d" % upstream.port
    config = "rocommunity public 127.0.0.1\n" + "".join(
        "proxy -v 2c -c public -t 2 -r 0 %s .1.3.6.1.4.1.%d .1.3.6.1.3.%d\n" % (host, local, n)
        for n, local in LOCAL.items())
    agent = Orvand(sys.argv[1], config, ["-f", "-Le", "-C", "-c", "orvand.conf",
                                         "udp:127.0.0.1:%d" % port], port=port)
    try:
        if not started(agent):
            check("orvand starts", False, agent.finish()[2])
            return 1
        rows = walk(port, "1.3.6.1.4.1.99")
        check("an upstream that repeats its answer ends the walk after one row",
              rows == ["1.3.6.1.4.1.99.5"], rows)
        asked = upstream.requests
        rows = walk(port, "1.3.6.1.4.1.92")
        check("a walk into answers with extra varbinds: genErr, not a loop",
              rows == "error None genErr" and upstream.requests - asked <= 2, rows)
        check("more varbinds than asked: genErr",
              get(port, "1.3.6.1.4.1.92.1.0")[1] == GEN_ERR)
        check("a GET answered for another object: genErr",
              get(port, "1.3.6.1.4.1.93.1.0")[1] == GEN_ERR)
        indication, status, index = get(port, "1.3.6.1.4.1.94.1.0")
        check("an error index past the varbinds falls on the first",
              indication is None and status == 17 and index == 1, (indication, status, index))
        check("the agent still answers", get(port, "1.3.6.1.4.1.94.1.0")[0] is None)
        _, _, err = stop(agent)
        check("the extra varbinds were reported", "We're screwed" in err, err)
    finally:
        agent.cleanup()
        upstream.close()
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
