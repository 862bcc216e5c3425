"""A GETNEXT walk of snmpsimd by the library, held against pysnmp's walk of
the same agent and against the recorded data.

The recorded file serves INTEGERs at the edges of 32 bits among the other
SMI types. pysnmp's encoder (pyasn1 0.4.8) writes -2147483648 with one sign
octet too many, 02 05 FF 80 00 00 00; the library must still read that
answer, so that its walk returns every object (the same, in the same order,
as pysnmp's) and a GET of that object is answered instead of timing out.

Usage: snmpsim_walk.py GETNEXT_WALK_TOOL SNMPREC
"""

import json
import os
import subprocess
import sys

from pysnmp_common import SKIP, canonical_value  # exits 77 without pysnmp
import snmpsim_agent
from snmpsim_agent import Checks

try:
    from pysnmp import hlapi
except ImportError as error:
    print("skipped: pysnmp's high-level API not available (%s)" % error)
    sys.exit(SKIP)

COMMUNITY = "walk"
ROOT = "1.3.6"
INT32_MIN_OID = "1.3.6.1.4.1.99999.2.1.1.0"
SYS_NAME = "1.3.6.1.2.1.1.5.0"


def recorded_oids(snmprec):
    with open(snmprec) as f:
        oids = [line.split("|", 1)[0] for line in f if line.strip()]
    return sorted(oids, key=lambda o: tuple(int(s) for s in o.split(".")))


def run_ours(tool, port, *args):
    out = subprocess.run([tool, str(port), COMMUNITY, "2c"] + list(args),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                         universal_newlines=True)
    if out.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (tool, out.returncode, out.stderr))
    rows, end = [], None
    for line in out.stdout.splitlines():
        item = json.loads(line)
        if isinstance(item, dict):
            end = item
        else:
            rows.append(tuple(item))
    return rows, end


def pysnmp_walk(port):
    rows = []
    for error_indication, error_status, _, var_binds in hlapi.nextCmd(
            hlapi.SnmpEngine(), hlapi.CommunityData(COMMUNITY, mpModel=1),
            hlapi.UdpTransportTarget(("127.0.0.1", port), timeout=2, retries=2),
            hlapi.ContextData(), hlapi.ObjectType(hlapi.ObjectIdentity(ROOT)),
            lexicographicMode=False, lookupMib=False):
        if error_indication or error_status:
            raise RuntimeError("pysnmp walk failed: %s %s" % (error_indication, error_status))
        for name, value in var_binds:
            tag, text = canonical_value(value)
            rows.append((str(name), tag, text))
    return rows


def checks(tool, snmprec, agent):
    expected_oids = recorded_oids(snmprec)
    c = Checks()
    ours, end = run_ours(tool, agent.port, "walk", ROOT)
    theirs = pysnmp_walk(agent.port)
    got, got_end = run_ours(tool, agent.port, "get", INT32_MIN_OID, SYS_NAME)

    c.expect("our walk ends at the end of the data", end == {"end": "done"}, repr(end))
    c.expect("our walk returns every recorded object",
             [row[0] for row in ours] == expected_oids,
             "\n  got      %r\n  expected %r" % ([row[0] for row in ours], expected_oids))
    c.expect("pysnmp's walk returns every recorded object",
             [row[0] for row in theirs] == expected_oids, repr(theirs))
    for mine, peer in zip(ours, theirs):
        c.expect("value of %s" % peer[0], mine == peer, "ours %r, pysnmp %r" % (mine, peer))
    c.expect("both walks have the same length", len(ours) == len(theirs),
             "%d against %d" % (len(ours), len(theirs)))
    c.expect("-2147483648 read back", (INT32_MIN_OID, 2, "-2147483648") in ours, repr(ours))
    c.expect("GET of -2147483648 answered", got_end == {"end": "done"}, repr(got_end))
    c.expect("GET values", got == [(INT32_MIN_OID, 2, "-2147483648"),
                                   (SYS_NAME, 4, "walkhost".encode().hex())], repr(got))

    return c.finish()


if __name__ == "__main__":
    sys.exit(snmpsim_agent.main(__doc__, COMMUNITY, checks, prefix="walk-snmpsim-"))
