"""Writes the AgentX decoder's seeds: every packet our encoder makes (the
tests' agentx_packets_tool) and packets of pyagentx's own encoder.

Usage: make_agentx_seeds.py AGENTX_PACKETS_TOOL OUTPUT_DIR
"""

import os
import subprocess
import sys

import pyagentx
from pyagentx.pdu import PDU


def pyagentx_packets():
    def pdu(ptype, **fields):
        p = PDU(ptype)
        for key, value in fields.items():
            setattr(p, key, value)
        return p

    response = pdu(pyagentx.AGENTX_RESPONSE_PDU)
    response.values = [
        {"type": pyagentx.TYPE_INTEGER, "name": "1.3.6.1.4.1.9999.1.0", "value": 42},
        {"type": pyagentx.TYPE_OCTETSTRING, "name": "1.3.6.1.4.1.9999.2.0", "value": "hello"},
        {"type": pyagentx.TYPE_COUNTER64, "name": "1.3.6.1.4.1.9999.3.0", "value": 2 ** 40 + 5},
        {"type": pyagentx.TYPE_ENDOFMIBVIEW, "name": "1.3.6.1.4.1.9999.4", "value": 0},
    ]
    return {
        "pyagentx-open": pdu(pyagentx.AGENTX_OPEN_PDU).encode(),
        "pyagentx-ping": pdu(pyagentx.AGENTX_PING_PDU).encode(),
        "pyagentx-register": pdu(pyagentx.AGENTX_REGISTER_PDU, oid="1.3.6.1.4.1.9999").encode(),
        "pyagentx-response": response.encode(),
    }


def main(tool, out):
    os.makedirs(out, exist_ok=True)
    subprocess.run([tool, out], check=True, stdout=subprocess.DEVNULL)
    # The packets of one value type each add nothing the full lists lack.
    for name in os.listdir(out):
        if "-value" in name:
            os.unlink(os.path.join(out, name))
    for name, data in pyagentx_packets().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
