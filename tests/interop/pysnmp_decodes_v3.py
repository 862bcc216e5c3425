"""pysnmp decodes the SNMPv3 messages that the library builds.

v3msg_interop_tool writes one JSON line per message: the message in
hexadecimal and the fields it was built from. pysnmp's RFC 3412 message type
(through pyasn1's BER decoder, which refuses malformed lengths) must read the
same header, security parameters and scoped PDU, with no octet left over, in
both of the library's encodings.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pysnmp_common  # noqa: E402  exits with the skip status when pysnmp is missing
from pyasn1.codec.ber import decoder  # noqa: E402
from pysnmp.proto.mpmod.rfc3412 import SNMPv3Message  # noqa: E402
from pysnmp.proto.secmod.rfc3414.service import UsmSecurityParameters  # noqa: E402

USM = 3


def check(case, failures):
    raw = bytes.fromhex(case["message"])
    message, rest = decoder.decode(raw, asn1Spec=SNMPv3Message())
    name = case["case"]

    def expect(what, got, wanted):
        if got != wanted:
            failures.append("%s: %s is %r, expected %r" % (name, what, got, wanted))

    expect("trailing octets", len(rest), 0)
    expect("msgVersion", int(message["msgVersion"]), 3)
    header = message["msgGlobalData"]
    expect("msgID", int(header["msgID"]), case["msgID"])
    expect("msgMaxSize", int(header["msgMaxSize"]), case["msgMaxSize"])
    expect("msgFlags", bytes(header["msgFlags"]), bytes([case["msgFlags"]]))
    expect("msgSecurityModel", int(header["msgSecurityModel"]), case["msgSecurityModel"])

    params = bytes(message["msgSecurityParameters"])
    user = bytes.fromhex(case["user"])
    if case["msgSecurityModel"] == USM:
        usm, rest = decoder.decode(params, asn1Spec=UsmSecurityParameters())
        expect("USM trailing octets", len(rest), 0)
        expect("msgUserName", bytes(usm["msgUserName"]), user)
        expect("msgAuthoritativeEngineId", bytes(usm["msgAuthoritativeEngineId"]), b"")
        expect("msgAuthenticationParameters", bytes(usm["msgAuthenticationParameters"]), b"")
        expect("msgPrivacyParameters", bytes(usm["msgPrivacyParameters"]), b"")
    else:
        expect("msgSecurityParameters", params, user)

    data = message["msgData"]
    if data.getName() != "plaintext":
        failures.append("%s: msgData is %s" % (name, data.getName()))
        return
    scoped = data["plaintext"]
    expect("contextEngineId", bytes(scoped["contextEngineId"]),
           bytes.fromhex(case["contextEngineID"]))
    expect("contextName", bytes(scoped["contextName"]), bytes.fromhex(case["contextName"]))
    pdu = scoped["data"].getComponent()
    tag = pdu.tagSet[-1]
    expect("PDU tag", tag.tagClass | tag.tagFormat | tag.tagId, case["command"])
    expect("request-id", int(pdu["request-id"]), case["requestID"])
    if case["command"] == 0xA5:
        expect("non-repeaters", int(pdu["non-repeaters"]), case["nonRepeaters"])
        expect("max-repetitions", int(pdu["max-repetitions"]), case["maxRepetitions"])
    names = [str(vb["name"]) for vb in pdu["variable-bindings"]]
    expect("varbind names", names, case["names"])


def main():
    tool = sys.argv[1]
    run = subprocess.run([tool], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print(run.stderr)
        print("the tool failed with %d" % run.returncode)
        return 1
    cases = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    failures = []
    for case in cases:
        try:
            check(case, failures)
        except Exception as error:  # a decoder refusal is a failure of ours
            failures.append("%s: pysnmp could not decode it: %s" % (case["case"], error))
    for failure in failures:
        print(failure)
    print("%d messages decoded, %d mismatches" % (len(cases), len(failures)))
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
