"""What the interoperability checks against pysnmp share.

Every check describes a community message in one canonical form, the same
that pdu_interop_tool writes for the library's side: integers in decimal,
octets in hexadecimal, OIDs dotted, the Opaque-wrapped extension types
(float, double, Integer64, Unsigned64) unwrapped by hand, so that a
message can be compared field by field whichever side decoded it.
"""

import json
import struct
import subprocess
import sys

SKIP = 77

try:
    from pyasn1.codec.ber import decoder, encoder
    from pyasn1.type import univ
    from pysnmp.proto import api
except ImportError as error:  # the peer is not installed: skip, not fail
    print("skipped: pysnmp/pyasn1 not available (%s)" % error)
    sys.exit(SKIP)

TRAP = 0xA4


def tag_byte(value):
    """The BER tag octet of a pyasn1 value (its effective, outermost tag)."""
    tag = value.tagSet[-1]
    return tag.tagClass | tag.tagFormat | tag.tagId


def unwrap_choice(value):
    while isinstance(value, univ.Choice):
        value = value.getComponent()
    return value


def unwrap_opaque(content):
    """(type, text) of an Opaque holding 0x9F <type> <n> <octets>, or None."""
    if len(content) < 3 or content[0] != 0x9F:
        return None
    inner, n, payload = content[1], content[2], content[3:]
    if len(payload) != n:
        return None
    if inner == 0x78 and n == 4:
        return 0x78, "%.9g" % struct.unpack(">f", payload)[0]
    if inner == 0x79 and n == 8:
        return 0x79, "%.17g" % struct.unpack(">d", payload)[0]
    if inner == 0x7A:
        return 0x7A, str(int.from_bytes(payload, "big", signed=True))
    if inner in (0x76, 0x7B):
        return inner, str(int.from_bytes(payload, "big", signed=False))
    return None


def canonical_value(value):
    value = unwrap_choice(value)
    tag = tag_byte(value)
    if tag in (0x02, 0x41, 0x42, 0x43, 0x46, 0x47):
        return tag, str(int(value))
    if tag == 0x06:
        return tag, ".".join(str(sub) for sub in value)
    if tag in (0x05, 0x80, 0x81, 0x82):
        return tag, ""
    content = bytes(value.asOctets())
    if tag == 0x44:
        unwrapped = unwrap_opaque(content)
        if unwrapped is not None:
            return unwrapped
    return tag, content.hex()


def describe(message):
    """The canonical description of a pysnmp Message object."""
    version = int(message.getComponentByPosition(0))
    community = bytes(message.getComponentByPosition(1).asOctets()).hex()
    pdu = unwrap_choice(message.getComponentByPosition(2))
    command = tag_byte(pdu)
    out = {"version": version, "community": community, "command": command}
    if command == TRAP:
        addr = bytes(unwrap_choice(pdu.getComponentByPosition(1)).asOctets())
        out.update({
            "enterprise": ".".join(str(s) for s in pdu.getComponentByPosition(0)),
            "agent_addr": ".".join(str(b) for b in addr),
            "generic": int(pdu.getComponentByPosition(2)),
            "specific": int(pdu.getComponentByPosition(3)),
            "time": int(pdu.getComponentByPosition(4)),
        })
        bindings = pdu.getComponentByPosition(5)
    else:
        out.update({
            "reqid": int(pdu.getComponentByPosition(0)),
            "errstat": int(pdu.getComponentByPosition(1)),
            "errindex": int(pdu.getComponentByPosition(2)),
        })
        bindings = pdu.getComponentByPosition(3)
    out["varbinds"] = []
    for binding in bindings:
        name = ".".join(str(s) for s in binding.getComponentByPosition(0))
        tag, text = canonical_value(binding.getComponentByPosition(1))
        out["varbinds"].append([name, tag, text])
    return out


def protocol_module(version):
    return api.protoModules[api.protoVersion1 if version == 0 else api.protoVersion2c]


def run_tool(tool, mode, stdin_text=""):
    result = subprocess.run([tool, mode], input=stdin_text, capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        raise RuntimeError("%s %s failed (%d): %s" % (tool, mode, result.returncode,
                                                      result.stderr))
    return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]


def compare(name, expected, got, failures):
    if expected == got:
        return
    lines = ["%s differs:" % name]
    for key in sorted(set(expected) | set(got)):
        if expected.get(key) != got.get(key):
            lines.append("  %s: expected %r, got %r" % (key, expected.get(key), got.get(key)))
    failures.append("\n".join(lines))


def finish(failures, count, what):
    for failure in failures:
        print(failure)
    print("%d passed, %d failed" % (count - len(failures), len(failures)))
    if count == 0:
        print("no %s were checked" % what)
        return 1
    return 1 if failures else 0


# ---- a manager's side against an agent on 127.0.0.1 (pysnmp's hlapi) ----

def local_target(port, timeout=1.5, retries=1):
    from pysnmp.hlapi import UdpTransportTarget
    return UdpTransportTarget(("127.0.0.1", port), timeout=timeout, retries=retries)


def first_result(gen):
    """(error indication text or None, error status, [(oid, value)]) of the
    first answer of an hlapi command."""
    indication, status, _, varbinds = next(gen)
    return (str(indication) if indication else None, int(status),
            [(str(name), value) for name, value in varbinds])


def walk_rows(gen, limit, moving=()):
    """[(oid, printed value)] of an hlapi GETNEXT or GETBULK walk, or the
    first error; more than limit rows means the agent never ended it. The
    values of the names in moving are left empty, to compare two walks."""
    from pysnmp.proto import rfc1905
    rows = []
    for indication, status, _, varbinds in gen:
        if indication or status:
            return "error %s %s" % (indication, status)
        # pysnmp hands on the end-of-view marker of a GETBULK.
        rows.extend((str(n), "" if str(n) in moving else v.prettyPrint()) for n, v in varbinds
                    if v.tagSet != rfc1905.endOfMibView.tagSet)
        if len(rows) > limit:
            return "runaway walk"
    return rows


def oid_key(text):
    """A dotted OID as a tuple that sorts in OID order."""
    return tuple(int(x) for x in text.split("."))
