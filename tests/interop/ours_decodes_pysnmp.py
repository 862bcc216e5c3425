"""Messages pysnmp encodes, decoded by the library into the same fields.

pysnmp builds GET, GETNEXT, GETBULK, SET, RESPONSE, SNMPv1 TRAP, SNMPv2
TRAP, INFORM and REPORT messages (a report PDU in SNMPv2c framing is enough
for the decoder) with values of every SMI type; pyasn1 encodes them, and
pdu_interop_tool decode must give back what pysnmp put in.
"""

import struct
import sys

from pysnmp_common import api, compare, describe, encoder, finish, protocol_module, run_tool

ENTERPRISE = (1, 3, 6, 1, 4, 1, 99999)


def opaque(inner, payload):
    return bytes([0x9F, inner, len(payload)]) + payload


def values(p, v2):
    """(name, value) pairs of every type the version's SMI carries."""
    base = ENTERPRISE + (3,)
    pairs = [
        ((1, 3, 6, 1, 2, 1, 1, 1, 0), p.OctetString(b"pysnmp peer")),
        ((1, 3, 6, 1, 2, 1, 1, 2, 0), p.ObjectIdentifier(ENTERPRISE + (4294967295,))),
        ((1, 3, 6, 1, 2, 1, 1, 3, 0), p.TimeTicks(4294967295)),
        # pyasn1 writes exact negative powers of two with one octet too many
        # (-128 as FF 80); -2^31 would take five octets, beyond INTEGER's four.
        (base + (1,), p.Integer(-2147483647)),
        (base + (20,), p.Integer(-128)),
        (base + (2,), p.Integer(2147483647)),
        (base + (3,), p.IpAddress("10.20.30.40")),
        (base + (4,), p.OctetString(bytes(range(256)) * 2)),
        (base + (5,), p.OctetString(b"")),
        (base + (6,), p.Null("")),
        (base + (7,), p.Opaque(b"\x00\x01")),
    ]
    if not v2:
        pairs += [
            (base + (8,), p.Counter(4294967295)),
            (base + (9,), p.Gauge(0)),
        ]
        return pairs
    return pairs + [
        (base + (8,), p.Counter32(4294967295)),
        (base + (9,), p.Gauge32(0)),
        (base + (10,), p.Unsigned32(128)),
        (base + (11,), p.Counter64(18446744073709551615)),
        (base + (12,), p.Opaque(opaque(0x78, struct.pack(">f", -0.5)))),
        (base + (13,), p.Opaque(opaque(0x79, struct.pack(">d", 6.02214076e23)))),
        (base + (14,), p.Opaque(opaque(0x7A, b"\xff\x00"))),
        (base + (15,), p.Opaque(opaque(0x7B, b"\x00\xff\xff\xff\xff\xff\xff\xff\xff"))),
        (base + (16,), p.Opaque(opaque(0x76, b"\x01\x00\x00\x00\x00"))),
        (base + (17,), p.NoSuchObject("")),
        (base + (18,), p.NoSuchInstance("")),
        (base + (19,), p.EndOfMibView("")),
    ]


def names_only(p):
    return [((1, 3, 6, 1, 2, 1, 1, 5, 0), p.Null("")),
            ((1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 7), p.Null(""))]


def request(p, pdu, reqid, bindings, status=0, index=0):
    p.apiPDU.setDefaults(pdu)
    p.apiPDU.setRequestID(pdu, reqid)
    p.apiPDU.setErrorStatus(pdu, status)
    p.apiPDU.setErrorIndex(pdu, index)
    p.apiPDU.setVarBinds(pdu, bindings)
    return pdu


def messages():
    v1 = protocol_module(0)
    v2 = protocol_module(1)
    bulk = v2.GetBulkRequestPDU()
    v2.apiBulkPDU.setDefaults(bulk)
    v2.apiBulkPDU.setRequestID(bulk, 77)
    v2.apiBulkPDU.setNonRepeaters(bulk, 1)
    v2.apiBulkPDU.setMaxRepetitions(bulk, 30)
    v2.apiBulkPDU.setVarBinds(bulk, names_only(v2))
    trap = v1.TrapPDU()
    v1.apiTrapPDU.setDefaults(trap)
    v1.apiTrapPDU.setEnterprise(trap, ENTERPRISE + (2,))
    v1.apiTrapPDU.setAgentAddr(trap, v1.IpAddress("192.0.2.9"))
    v1.apiTrapPDU.setGenericTrap(trap, 6)
    v1.apiTrapPDU.setSpecificTrap(trap, 42)
    v1.apiTrapPDU.setTimeStamp(trap, 4000000000)
    v1.apiTrapPDU.setVarBinds(trap, values(v1, False))
    cases = [
        ("v1-get", 0, request(v1, v1.GetRequestPDU(), 1, names_only(v1))),
        ("v1-getnext", 0, request(v1, v1.GetNextRequestPDU(), 2, names_only(v1))),
        ("v1-set", 0, request(v1, v1.SetRequestPDU(), 3, values(v1, False))),
        ("v1-response", 0, request(v1, v1.GetResponsePDU(), 4, values(v1, False), 2, 1)),
        ("v1-trap", 0, trap),
        ("v2c-get", 1, request(v2, v2.GetRequestPDU(), 2147483647, names_only(v2))),
        ("v2c-getnext", 1, request(v2, v2.GetNextRequestPDU(), -5, names_only(v2))),
        ("v2c-getbulk", 1, bulk),
        ("v2c-set", 1, request(v2, v2.SetRequestPDU(), 8, values(v2, True))),
        ("v2c-response", 1, request(v2, v2.ResponsePDU(), 9, values(v2, True), 5, 18)),
        ("v2c-trap2", 1, request(v2, v2.SNMPv2TrapPDU(), 10, values(v2, True))),
        ("v2c-inform", 1, request(v2, v2.InformRequestPDU(), 11, values(v2, True))),
        ("v2c-report", 1, request(v2, v2.ReportPDU(), 12, values(v2, True))),
        ("v2c-response-empty", 1, request(v2, v2.ResponsePDU(), 13, [])),
    ]
    for name, version, pdu in cases:
        p = protocol_module(version)
        message = p.Message()
        p.apiMessage.setDefaults(message)
        p.apiMessage.setCommunity(message, b"community-%d" % version)
        p.apiMessage.setPDU(message, pdu)
        yield name, message


def main(tool):
    failures = []
    built = list(messages())
    wires = [encoder.encode(message).hex() for _, message in built]
    decoded = run_tool(tool, "decode", "\n".join(wires) + "\n")
    if len(decoded) != len(built):
        failures.append("decoded %d messages of %d" % (len(decoded), len(built)))
    for (name, message), got in zip(built, decoded):
        if "error" in got:
            failures.append("%s: the library refused it with %d" % (name, got["error"]))
            continue
        compare(name, describe(message), got, failures)
    return finish(failures, len(built), "messages")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
