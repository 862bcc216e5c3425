"""A notification receiver of pysnmp's: every notification it accepts is
printed on standard output as one JSON line; informs are acknowledged.

    /usr/bin/python3 notification_receiver.py [--port PORT] [--community C]
        [--user NAME:PHRASE[:SENDER-ENGINE-ID]]... [--engine-id HEX]

It listens on 127.0.0.1:PORT (a free port when none is given) and writes
"listening on 127.0.0.1:PORT" on standard error once it serves. Community
C (default "public") is accepted for SNMPv1 and SNMPv2c. Each --user is an
SNMPv3 user with HMAC-MD5: with a SENDER-ENGINE-ID for the traps of that
authoritative engine, without one for informs, which this receiver's own
engine (--engine-id) is authoritative for. A line holds the message's
version, PDU kind, community or user and security level, the SNMPv1 trap
fields, the SNMPv3 engine ID, boots and time, and the bindings as
[OID, TYPE, VALUE].
"""

import argparse
import json
import socket
import sys

from pysnmp.carrier.asyncore.dgram import udp
from pysnmp.entity import config, engine
from pysnmp.entity.rfc3413 import ntfrcv
from pysnmp.proto.api import v1, v2c


def value_text(value):
    name = value.__class__.__name__
    if name in ("OctetString", "Opaque"):
        return value.asOctets().decode("latin-1")
    if name == "IpAddress":
        return ".".join(str(b) for b in value.asNumbers())
    if name == "ObjectIdentifier":
        return ".".join(str(x) for x in value)
    if name == "Null":
        return ""
    return int(value)


def bindings(var_binds):
    return [[".".join(str(x) for x in name), value.__class__.__name__, value_text(value)]
            for name, value in var_binds]


def pdu_record(pdu):
    if pdu.tagSet == v1.TrapPDU.tagSet:
        api = v1.apiTrapPDU
        return {"pdu": "TRAP",
                "enterprise": ".".join(str(x) for x in api.getEnterprise(pdu)),
                "agent_addr": ".".join(str(b) for b in api.getAgentAddr(pdu).asNumbers()),
                "generic": int(api.getGenericTrap(pdu)),
                "specific": int(api.getSpecificTrap(pdu)),
                "time_stamp": int(api.getTimeStamp(pdu)),
                "varbinds": bindings(api.getVarBinds(pdu))}
    kind = {v2c.SNMPv2TrapPDU.tagSet: "TRAP2", v2c.InformRequestPDU.tagSet: "INFORM"}
    return {"pdu": kind.get(pdu.tagSet, str(pdu.tagSet)),
            "varbinds": bindings(v2c.apiPDU.getVarBinds(pdu))}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--community", default="public")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--engine-id", default="8000aaaa0401020399")
    opts = parser.parse_args()

    snmp_engine = engine.SnmpEngine(snmpEngineID=v2c.OctetString(hexValue=opts.engine_id))
    port = opts.port
    if port == 0:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
    config.addTransport(snmp_engine, udp.domainName,
                        udp.UdpTransport().openServerMode(("127.0.0.1", port)))
    config.addV1System(snmp_engine, opts.community, opts.community)
    for user in opts.user:
        parts = user.split(":")
        extra = {}
        if len(parts) > 2 and parts[2]:
            extra["securityEngineId"] = v2c.OctetString(hexValue=parts[2])
        config.addV3User(snmp_engine, parts[0], config.usmHMACMD5AuthProtocol, parts[1],
                         **extra)

    # The message's security fields come from the observer points that the
    # engine passes on the way to the application.
    seen = {}

    def observe(engine_, point, variables, ctx):
        if point == "rfc3414.processIncomingMsg":
            seen["usm"] = {"engine_id": variables["securityEngineId"].asOctets().hex(),
                           "boots": int(variables["snmpEngineBoots"]),
                           "time": int(variables["snmpEngineTime"])}
            return
        record = {"version": {0: "1", 1: "2c", 3: "3"}.get(
                      int(variables["messageProcessingModel"]), "?"),
                  "security_name": str(variables["securityName"]),
                  "security_level": int(variables["securityLevel"]),
                  "peer": "%s:%d" % tuple(variables["transportAddress"][:2])}
        record.update(pdu_record(variables["pdu"]))
        if record["version"] == "3":
            record.update(seen.pop("usm", {}))
        print(json.dumps(record), flush=True)

    snmp_engine.observer.registerObserver(observe, "rfc3414.processIncomingMsg",
                                          "rfc3412.receiveMessage:request")

    def received(*args):
        pass

    ntfrcv.NotificationReceiver(snmp_engine, received)
    print("listening on 127.0.0.1:%d" % port, file=sys.stderr, flush=True)
    snmp_engine.transportDispatcher.jobStarted(1)
    try:
        snmp_engine.transportDispatcher.runDispatcher()
    except KeyboardInterrupt:
        pass
    finally:
        snmp_engine.transportDispatcher.closeDispatcher()


if __name__ == "__main__":
    main()
