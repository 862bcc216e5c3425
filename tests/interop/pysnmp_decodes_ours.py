"""Messages the library encodes, in both encodings, decoded by pysnmp.

pdu_interop_tool encode gives each message with the fields the library put
into it; pyasn1 decodes the octets with pysnmp's SNMPv1 or SNMPv2c Message
type, and the fields it finds must be the same, with nothing left over.
"""

import sys

from pysnmp_common import compare, decoder, describe, finish, protocol_module, run_tool


def main(tool):
    failures = []
    messages = run_tool(tool, "encode")
    for message in messages:
        wire = bytes.fromhex(message["hex"])
        version = message["pdu"]["version"]
        try:
            decoded, rest = decoder.decode(wire, asn1Spec=protocol_module(version).Message())
        except Exception as error:  # any decoder complaint is a failure of ours
            failures.append("%s: pysnmp cannot decode it: %s" % (message["name"], error))
            continue
        if rest:
            failures.append("%s: %d octets after the message" % (message["name"], len(rest)))
            continue
        compare(message["name"], message["pdu"], describe(decoded), failures)
    return finish(failures, len(messages), "messages")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
