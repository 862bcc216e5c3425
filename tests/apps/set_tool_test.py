"""norrith (SET) end to end.

A scripted responder records what arrives and echoes it: every accepted
type letter must send its value with the ASN.1 tag and content bytes that
letter means. snmpsimd's writecache variation (tests/data/snmpsim/rw.snmprec)
keeps what is set and refuses a value out of its list with wrongValue."""

import socket
import struct
import sys

import scripted_agent as sa
import tools_testlib
from tools_testlib import target, version_args

BASE = ".1.3.6.1.4.1.99999.7."
WRONG_VALUE = "wrongValue (The set value is illegal or unsupported in some way)"


def opaque(inner_tag, content):
    return bytes([0x9F, inner_tag, len(content)]) + content


# letter (as typed), value text, the OID, expected tag, expected content.
CASES = [
    ("i", "-5", BASE + "1", sa.INTEGER, b"\xfb"),
    ("integer", "70000", BASE + "2", sa.INTEGER, b"\x01\x11\x70"),
    ("u", "4294967295", BASE + "3", sa.GAUGE32, b"\x00\xff\xff\xff\xff"),
    ("t", "123456", BASE + "4", sa.TIMETICKS, b"\x01\xe2\x40"),
    ("a", "192.0.2.7", BASE + "5", sa.IPADDRESS, b"\xc0\x00\x02\x07"),
    ("o", ".1.3.6.1.4.1.99999.70", BASE + "6", sa.OID, sa.encode_oid((1, 3, 6, 1, 4, 1, 99999, 70))),
    # A value that looks like an option: parsing stopped at AGENT.
    ("s", "-x", BASE + "7", sa.OCTET_STRING, b"-x"),
    ("x", "00ff7f", BASE + "8", sa.OCTET_STRING, b"\x00\xff\x7f"),
    ("d", "1.2.255", BASE + "9", sa.OCTET_STRING, b"\x01\x02\xff"),
    ("b", "0,3,9", BASE + "10", sa.OCTET_STRING, b"\x90\x40"),
    ("3", "7", BASE + "11", sa.UINTEGER32, b"\x07"),
    ("U", "18446744073709551615", BASE + "12", sa.OPAQUE, opaque(0x7B, b"\x00" + b"\xff" * 8)),
    ("I", "-2", BASE + "13", sa.OPAQUE, opaque(0x7A, b"\xfe")),
    ("Integer64", "300", BASE + "14", sa.OPAQUE, opaque(0x7A, b"\x01\x2c")),
    ("F", "1.5", BASE + "15", sa.OPAQUE, opaque(0x78, struct.pack(">f", 1.5))),
    ("D", "-2.25", BASE + "16", sa.OPAQUE, opaque(0x79, struct.pack(">d", -2.25))),
    # The MIB's own type, and an enumeration label.
    ("=", "ops desk", ".1.3.6.1.2.1.1.4.0", sa.OCTET_STRING, b"ops desk"),
    ("i", "disabled", ".1.3.6.1.2.1.11.30.0", sa.INTEGER, b"\x02"),
]


def echo(request):
    return sa.Reply(list(request.varbinds))


def scripted_checks(tools, c):
    v2 = ["-v", "2c", "-c", "private", "-On", "-r", "0", "-t", "2"]
    with sa.ScriptedAgent(echo) as agent:
        args = []
        for letter, value, name, _, _ in CASES:
            args += [name, letter, value]
        r = tools.run("norrith", *v2, target(agent.port), *args)
        c.expect("norrith: one SET of every type letter", r.rc == 0 and len(agent.requests) == 1
                 and agent.requests[0].command == sa.SET and len(r.lines()) == len(CASES),
                 repr(r))
        got = agent.requests[0].varbinds if agent.requests else []
        for (letter, value, name, tag, content), sent in zip(CASES, got):
            c.expect("norrith %s %r sends tag 0x%02x" % (letter, value, tag),
                     sent[0] == sa.oid_of(name) and sent[1] == tag and sent[2] == content,
                     "sent %r" % (sent,))
        lines = r.lines()
        c.expect("norrith prints the answer",
                 len(lines) == len(CASES) and lines[0] == BASE + "1 = INTEGER: -5"
                 and lines[6] == BASE + "7 = STRING: -x", repr(r))

    # -Cq: nothing printed on success; an error answer is still reported.
    with sa.ScriptedAgent(echo) as agent:
        r = tools.run("norrith", *v2, "-Cq", target(agent.port), BASE + "1", "i", "1")
        c.expect("norrith -Cq success prints nothing", r.rc == 0 and r.out == "" and r.err == "",
                 repr(r))
    with sa.ScriptedAgent(lambda q: sa.Reply(list(q.varbinds), errstat=17, errindex=2)) as agent:
        r = tools.run("norrith", *v2, "-Cq", target(agent.port), BASE + "1", "i", "1",
                      BASE + "2", "s", "two")
        c.expect("norrith: an error answer is reported once and not resent",
                 r.rc == 2 and r.out == "" and len(agent.requests) == 1
                 and r.err.startswith("Error in packet.\nReason: ")
                 and r.err.endswith("\nFailed object: %s\n\n" % (BASE + "2")), repr(r))

    # Values that do not convert: reported by OID, nothing sent.
    with sa.ScriptedAgent(echo) as agent:
        for name, letter, value in ((BASE + "1", "a", "999.1.2.3"),
                                    (BASE + "1", "x", "zz"),
                                    (BASE + "1", "o", "no.such.thing"),
                                    (BASE + "1", "t", "soon"),
                                    (BASE + "1", "=", "1"),
                                    (".1.3.6.1.2.1.1.4.0", "i", "5"),
                                    (".1.3.6.1.2.1.11.30.0", "i", "maybe")):
            r = tools.run("norrith", *v2, target(agent.port), BASE + "2", "s", "ok",
                          name, letter, value)
            c.expect("norrith refuses %s %s %r" % (name, letter, value),
                     r.rc == 1 and r.out == "" and r.err.startswith(name + ": "), repr(r))
        c.expect("norrith sent none of the refused requests", agent.requests == [],
                 repr(agent.requests))

    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as silent:
        silent.bind(("127.0.0.1", 0))
        host = target(silent.getsockname()[1])
        r = tools.run("norrith", "-v", "2c", "-c", "private", "-r", "0", "-t", "0.2", host,
                      BASE + "1", "i", "1")
        c.expect("norrith time-out", r.rc == 1 and
                 r.err == "Timeout: No Response from %s\n" % host, repr(r))


def snmpsim_checks(opts, tools, c):
    with tools_testlib.agent(opts, "rw") as agent:
        host = target(agent.port)
        a = version_args("2c", "rw") + ["-On"]
        r = tools.run("norrith", *a, host, "sysLocation.0", "s", "room 9", "sysContact.0", "=",
                      "-x")
        c.expect("norrith sets two strings",
                 r.rc == 0 and r.lines() == [".1.3.6.1.2.1.1.6.0 = STRING: room 9",
                                             ".1.3.6.1.2.1.1.4.0 = STRING: -x"], repr(r))
        r = tools.run("wexmor", *a, host, "sysLocation.0", "sysContact.0")
        c.expect("the agent keeps what was set",
                 r.rc == 0 and r.lines() == [".1.3.6.1.2.1.1.6.0 = STRING: room 9",
                                             ".1.3.6.1.2.1.1.4.0 = STRING: -x"], repr(r))
        r = tools.run("norrith", *a, "-Ir", host, "sysServices.0", "i", "200")
        c.expect("norrith: the agent's wrongValue",
                 r.rc == 2 and r.out == "" and r.err == "Error in packet.\nReason: %s\n"
                 "Failed object: .1.3.6.1.2.1.1.7.0\n\n" % WRONG_VALUE, repr(r))
        r = tools.run("norrith", *a, "-Cq", host, "sysServices.0", "i", "100")
        c.expect("norrith -Cq against the agent", r.rc == 0 and r.out == "", repr(r))


def checks(opts, tools, c):
    scripted_checks(tools, c)
    snmpsim_checks(opts, tools, c)


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
