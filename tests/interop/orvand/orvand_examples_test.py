"""orvand's example modules: the example scalars (1.3.6.1.4.1.2021.254) with
their writable integer and the two objects that send notifications, seen
by a receiver on pysnmp's message types, and the demonstration group
(1.3.6.1.4.1.2021.14.1.1) whose reset gives configured users keys from the
configured pass phrase, which no reader and no debug line may see.

Usage: orvand_examples_test.py ORVAND. Exit 0 when every check passed, 1 on
a failure, 77 without pysnmp.
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import SKIP, Orvand, Receiver, dotted, free_port, verdict  # noqa: E402
from orvand_test import check_repr as check  # noqa: E402

try:
    from pyasn1.codec.ber import decoder
    from pysnmp.hlapi import (CommunityData, ContextData, Integer32, ObjectIdentity, ObjectType,
                              OctetString, SnmpEngine, UdpTransportTarget, UsmUserData, getCmd,
                              nextCmd, setCmd, usmHMACMD5AuthProtocol, usmNoPrivProtocol)
    from pysnmp.proto import api
    from orvand_stack_test import started, stop
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

EXAMPLE = "1.3.6.1.4.1.2021.254"
DEMO = "1.3.6.1.4.1.2021.14.1.1"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
EXAMPLE_STRING = "life the universe and everything"
OLD_PHRASE = "old demo phrase"
NEW_PHRASE = "secret new phrase 42"
WRONG_VALUE, NOT_WRITABLE = 10, 17


class VarbindReceiver(Receiver):
    """The receiver, with the varbinds of SNMPv2 notifications too."""

    def decode(self, data, peer):
        kind, details = Receiver.decode(self, data, peer)
        if kind == "trap2":
            version = int(api.decodeMessageVersion(data))
            module = api.protoModules[version]
            message, _ = decoder.decode(data, asn1Spec=module.Message())
            pdu = module.apiMessage.getPDU(message)
            details["varbinds"] = [(dotted(n), v) for n, v in module.apiPDU.getVarBinds(pdu)]
        return kind, details


def target(port):
    return UdpTransportTarget(("127.0.0.1", port), timeout=2, retries=0)


def v2c(community):
    return CommunityData(community, mpModel=1)


def md5(phrase):
    return UsmUserData("demo", phrase, authProtocol=usmHMACMD5AuthProtocol,
                       privProtocol=usmNoPrivProtocol)


def get(port, auth, *names):
    indication, status, _, vbs = next(getCmd(SnmpEngine(), auth, target(port), ContextData(),
                                             *[ObjectType(ObjectIdentity(n)) for n in names]))
    return (str(indication) if indication else None, int(status), [v for _, v in vbs])


def set_value(port, name, value, auth=None):
    indication, status, _, _ = next(setCmd(SnmpEngine(), auth or v2c("private"), target(port),
                                           ContextData(), ObjectType(ObjectIdentity(name), value)))
    return str(indication) if indication else None, int(status)


def walk(port, prefix):
    values = []
    for indication, status, _, vbs in nextCmd(SnmpEngine(), v2c("public"), target(port),
                                              ContextData(), ObjectType(ObjectIdentity(prefix)),
                                              lexicographicMode=False):
        if indication or status:
            return "error %s %s" % (indication, status)
        values.extend(bytes(v.asOctets()) if hasattr(v, "asOctets") else b"" for _, v in vbs)
    return values


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    binary = sys.argv[1]
    receiver = VarbindReceiver()
    port = free_port()
    config = ("rocommunity public 127.0.0.1\n"
              "rwcommunity private 127.0.0.1\n"
              "trapsink 127.0.0.1:%d public\n"
              "trap2sink 127.0.0.1:%d public\n"
              "createUser demo MD5 \"%s\"\n"
              "rouser demo\n"
              "demoUser demo\n"
              "demoUser other\n"
              "demoPass %s\n" % (receiver.port, receiver.port, OLD_PHRASE, NEW_PHRASE))
    # Its log and debug lines go to a file, which may grow past a pipe.
    agent = Orvand(binary, config, ["-f", "-Lf", "orvand.log", "-C", "-c", "orvand.conf",
                                    "-Dread_config,qelDemoPublic,results,snmp_agent,usm",
                                    "udp:127.0.0.1:%d" % port], port=port)
    try:
        if not started(agent):
            check("orvand starts with the example modules", False, agent.finish()[2])
            return 1
        _, status, values = get(port, v2c("public"), EXAMPLE + ".1.0", EXAMPLE + ".2.1.0",
                                EXAMPLE + ".2.2.0", EXAMPLE + ".4.0")
        check("the example scalars after start",
              status == 0 and bytes(values[0]) == EXAMPLE_STRING.encode() and int(values[1]) == 42
              and str(values[2]) == "1.3.6.1.4.42.42.42" and bytes(values[3]) == b"\x7f\0\0\x01",
              values)
        for value, want, after in ((101, WRONG_VALUE, 42), (100, 0, 100)):
            _, status = set_value(port, EXAMPLE + ".2.1.0", Integer32(value))
            _, _, values = get(port, v2c("public"), EXAMPLE + ".2.1.0")
            check("SET of the example integer to %d: %d, then %d" % (value, want, after),
                  status == want and int(values[0]) == after, (status, values))

        receiver.receive(1)  # the cold start
        check("SET .7.0 to 2: wrongValue",
              set_value(port, EXAMPLE + ".7.0", Integer32(2)) == (None, WRONG_VALUE))
        check("SET .7.0 to 1", set_value(port, EXAMPLE + ".7.0", Integer32(1)) == (None, 0))
        got = receiver.wait_for(lambda n: n[0] == "v1trap" and n[1]["specific"] == 99, 5)
        check("an SNMPv1 trap, generic 6, specific 99",
              any(k == "v1trap" and d["generic"] == 6 and d["specific"] == 99 for k, d in got),
              got)
        check("SET .8.0 to 1", set_value(port, EXAMPLE + ".8.0", Integer32(1)) == (None, 0))
        got = receiver.wait_for(lambda n: n[0] == "trap2" and n[1]["trapoid"]
                                == "1.3.6.1.4.1.2021.13.990", 5)
        v2 = [d for k, d in got if k == "trap2" and d["trapoid"] == "1.3.6.1.4.1.2021.13.990"]
        check("an SNMPv2 notification .2021.13.990 with the example string",
              len(v2) == 1 and [v.prettyPrint() for n, v in v2[0]["varbinds"]
                                if n == EXAMPLE + ".1.0"] == [EXAMPLE_STRING], got)

        _, status, values = get(port, v2c("public"), DEMO + ".3.0", DEMO + ".4.0", DEMO + ".1.0")
        check("the user list, an empty pass phrase, resetKeys 0",
              status == 0 and bytes(values[0]) == b" demo other" and bytes(values[1]) == b""
              and int(values[2]) == 0, values)
        walked = walk(port, "1.3.6.1.4.1.2021")
        check("no walk answer holds the pass phrase",
              isinstance(walked, list) and all(NEW_PHRASE.encode() not in v for v in walked),
              walked)
        check("the user list is not writable",
              set_value(port, DEMO + ".3.0", OctetString("x"))[1] == NOT_WRITABLE)
        check("the public string is writable",
              set_value(port, DEMO + ".2.0", OctetString("hello")) == (None, 0))

        check("resetKeys 2", set_value(port, DEMO + ".1.0", Integer32(2)) == (None, 0))
        check("after resetKeys 2 the old phrase still authenticates",
              get(port, md5(OLD_PHRASE), SYS_DESCR)[:2] == (None, 0))
        check("resetKeys 1", set_value(port, DEMO + ".1.0", Integer32(1)) == (None, 0))
        indication, status, _ = get(port, md5(NEW_PHRASE), SYS_DESCR)
        check("after resetKeys 1 the configured phrase authenticates (MD5)",
              indication is None and status == 0, (indication, status))
        indication, _, _ = get(port, md5(OLD_PHRASE), SYS_DESCR)
        check("and the old one no longer does", indication is not None, indication)

        _, out, err = stop(agent)
        with open(agent.path("orvand.log"), errors="replace") as f:
            err += f.read()
        check("debugging showed the configuration being read", "read_config" in err)
        check("no debug or log line holds the pass phrase",
              NEW_PHRASE not in err and NEW_PHRASE not in out)
    finally:
        agent.cleanup()
        receiver.close()

    # Without a demoPass line a reset has nothing to make keys from.
    port = free_port()
    agent = Orvand(binary, "rwcommunity private 127.0.0.1\n"
                   "createUser demo MD5 \"%s\"\nrouser demo\ndemoUser demo\n" % OLD_PHRASE,
                   ["-f", "-Le", "-C", "-c", "orvand.conf", "udp:127.0.0.1:%d" % port], port=port)
    try:
        check("orvand starts without demoPass", started(agent))
        check("resetKeys 1 without demoPass",
              set_value(port, DEMO + ".1.0", Integer32(1)) == (None, 0))
        check("without demoPass the reset leaves the keys",
              get(port, md5(OLD_PHRASE), SYS_DESCR)[:2] == (None, 0))
        stop(agent)
    finally:
        agent.cleanup()
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
